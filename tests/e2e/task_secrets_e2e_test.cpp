// No secret in clear: every sample task document, with its secrets replaced by the cipher texts
// of known texts, runs on every sample machine that has the agent's extension library, with
// both event logs on; none of the known texts may appear in the trace, the event logs, the
// events posted or the result document. Nor may the RSA key and certificate contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "e2e/task_outcome.h"

namespace orbhelm::test {
namespace {

namespace fs = std::filesystem;

struct KnownSecret {
    std::string plainText;
    std::string cipherText;  // under the default task password and salt
};

const KnownSecret kKnownSecrets[] = {
    {"Known-Gen-Secret-1", "+2vc4w4KUJsGVdVmuWmkTIWbevygguo53xmGMWsPJNxrtMZ3"},
    {"Known-Adm-Secret-2", "+2vc4w4KUJsGVdVmv2mlTIabevygguo53xmGMWsPJNxrtMV3"},
    {"Known-Opr-Secret-3", "+2vc4w4KUJsGVdVmsWmxTJmbevygguo53xmGMWsPJNxrtMR3"},
    {"Known-Dash-Pass-4", "+2vc4w4KUJsGVdVmummgTJibP/zegt853RmHMX0PfdxytA=="},
};

fs::path Samples() { return fs::path(ORBHELM_SOURCE_DIR) / "examples" / "machines"; }

std::vector<fs::path> SampleTaskDocuments() {
    std::vector<fs::path> documents;
    for (const fs::directory_entry& machine : fs::directory_iterator(Samples())) {
        fs::path storage = machine.path() / "storage";
        if (!fs::is_directory(storage)) {
            continue;
        }
        for (const fs::directory_entry& item : fs::directory_iterator(storage)) {
            if (item.path().extension() == ".xml") {
                documents.push_back(item.path());
            }
        }
    }
    std::ranges::sort(documents);
    return documents;
}

std::vector<std::string> MachinesWithTheAgentsLibrary() {
    std::vector<std::string> machines;
    for (const fs::directory_entry& machine : fs::directory_iterator(Samples())) {
        if (fs::exists(machine.path() / "agent-extension.json")) {
            machines.push_back(machine.path().filename().string());
        }
    }
    std::ranges::sort(machines);
    return machines;
}

std::string ReadAll(const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

bool IsSecret(const std::string& property) {
    static const std::regex secret(
        R"re((name="(b\.GenKey|b\.AdminKey|b\.OperatorKey|dash\.AdminPasswd)")|(wmiPropName="(BRCM_ASF_TABLE:GenerationKey|BRCM_ASF_TABLE:AdminKey|BRCM_ASF_TABLE:OperatorKey|BRCM_DASH:AdminPasswd)"))re",
        std::regex::icase);
    return std::regex_search(property, secret);
}

// The document with the value of every secret property replaced, in turn, by a known secret's
// cipher text.
std::string WithKnownSecrets(const std::string& document) {
    static const std::regex property(R"(<property\b[^>]*>)");
    static const std::regex value(R"re(\bvalue="[^"]*")re");
    std::string result;
    size_t next = 0;
    auto end = std::sregex_iterator();
    std::string::const_iterator copied = document.begin();
    for (auto match = std::sregex_iterator(document.begin(), document.end(), property);
         match != end; ++match) {
        result.append(copied, (*match)[0].first);
        std::string element = match->str();
        if (IsSecret(element)) {
            const KnownSecret& secret = kKnownSecrets[next++ % std::size(kKnownSecrets)];
            element = std::regex_replace(element, value, "value=\"" + secret.cipherText + "\"");
        }
        result += element;
        copied = (*match)[0].second;
    }
    result.append(copied, document.end());
    return result;
}

// The contents of the raw key and certificate nodes.
std::vector<std::string> RawContents(const std::string& document) {
    static const std::regex raw(R"re(<(rsa|cert)_file_content[^>]*>([^<]+)<)re");
    std::vector<std::string> contents;
    for (auto match = std::sregex_iterator(document.begin(), document.end(), raw);
         match != std::sregex_iterator(); ++match) {
        contents.push_back((*match)[2].str());
    }
    return contents;
}

// Both event logs on, for every severity: the file log in C:\ProgramData.
void TurnEventLogsOn(const MachineCopy& machine) {
    nlohmann::json registry =
        nlohmann::json::parse(std::ifstream(machine.path() / "registry.json"));
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Brenlow\\Brenlow Agent\\Event Logging";
    registry[key + "\\logfile"] = {{"Severity", {{"type", "REG_DWORD"}, {"data", 31}}},
                                   {"FilePath", {{"type", "REG_SZ"}, {"data", "C:\\ProgramData"}}}};
    registry[key + "\\nteventlog"] = {{"Severity", {{"type", "REG_DWORD"}, {"data", 31}}}};
    machine.Write("registry.json", registry.dump(2));
}

// What the run handed out: the outbox (trace, events, event log entries), the result
// document, and the event log files.
std::vector<std::pair<std::string, std::string>> Outputs(const MachineCopy& machine) {
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const fs::directory_entry& file : fs::directory_iterator(machine.path() / "outbox")) {
        outputs.emplace_back(file.path().filename().string(), ReadAll(file.path()));
    }
    outputs.emplace_back("result.xml", StorageItem(machine, "result.xml"));
    fs::path logs = machine.path() / "drive" / "C" / "ProgramData";
    if (fs::is_directory(logs)) {
        for (const fs::directory_entry& file : fs::directory_iterator(logs)) {
            if (file.path().extension() == ".log") {
                outputs.emplace_back(file.path().filename().string(), ReadAll(file.path()));
            }
        }
    }
    return outputs;
}

TEST(TaskSecretsEndToEnd, NoSampleTaskShowsASecretInClear) {
    const std::vector<fs::path> documents = SampleTaskDocuments();
    ASSERT_FALSE(documents.empty());
    bool secretsUsed = false;
    for (const std::string& sample : MachinesWithTheAgentsLibrary()) {
        for (const fs::path& document : documents) {
            SCOPED_TRACE(sample + " running " + document.string());
            const std::string original = ReadAll(document);
            const std::string text = WithKnownSecrets(original);
            secretsUsed |= text != original;
            MachineCopy machine(sample);
            fs::create_directories(machine.path() / "storage");
            machine.Write("storage/task.xml", text);
            TurnEventLogsOn(machine);
            RunTaskItem(machine, "task.xml");

            std::vector<std::string> forbidden = RawContents(text);
            for (const KnownSecret& secret : kKnownSecrets) {
                forbidden.push_back(secret.plainText);
                forbidden.push_back(secret.plainText.substr(0, 12));
            }
            for (const auto& [name, output] : Outputs(machine)) {
                for (const std::string& secret : forbidden) {
                    EXPECT_EQ(output.find(secret), std::string::npos)
                        << secret << " in clear in " << name;
                }
            }
        }
    }
    EXPECT_TRUE(secretsUsed) << "the samples hold secrets";
}

}  // namespace
}  // namespace orbhelm::test
