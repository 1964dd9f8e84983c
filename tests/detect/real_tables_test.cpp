// Detection over the SMBIOS tables of real PCs: the Intel ASF step and the AMT table check
// must answer what the rules make of each table's own type-129 and type-130 structures, as
// the fixtures' manifest lists them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/text.h"
#include "detect/asf_detector.h"
#include "detect/detector_test_pc.h"

namespace orbhelm {
namespace {

struct ManifestStructure {
    std::vector<uint8_t> bytes;  // the formatted area, header included
    std::vector<std::string> strings;

    // A byte inside the formatted area, as the length byte sets it.
    std::optional<uint8_t> Byte(size_t offset) const {
        if (bytes.size() < 2 || offset >= bytes[1] || offset >= bytes.size()) {
            return std::nullopt;
        }
        return bytes[offset];
    }

    std::optional<std::string> String(size_t offset) const {
        std::optional<uint8_t> number = Byte(offset);
        if (!number || *number == 0 || *number > strings.size()) {
            return std::nullopt;
        }
        return strings[*number - 1];
    }
};

// "81 08 4C 00 01 01 02 00 {Intel_ASF|Intel_ASF_001} ;; ..." : the structures of one type.
std::vector<ManifestStructure> ParseStructures(const std::string& column) {
    std::vector<ManifestStructure> structures;
    if (column == "-") {
        return structures;
    }
    std::string rest = column;
    while (!rest.empty()) {
        size_t end = rest.find(" ;; ");
        std::string one = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 4);
        ManifestStructure structure;
        size_t brace = one.find('{');
        std::istringstream hex(one.substr(0, brace));
        std::string byte;
        while (hex >> byte && byte != "...") {  // a long structure may be listed cut short
            structure.bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
        }
        if (brace != std::string::npos) {
            std::string list = one.substr(brace + 1, one.rfind('}') - brace - 1);
            for (size_t start = 0; !list.empty() && start <= list.size();) {
                size_t bar = list.find('|', start);
                structure.strings.push_back(list.substr(start, bar - start));
                start = bar == std::string::npos ? list.size() + 1 : bar + 1;
            }
        }
        structures.push_back(structure);
    }
    return structures;
}

bool NamesAsf(const std::optional<std::string>& text) {
    return text &&
           (text->find("ASF") != std::string::npos || text->find("asf") != std::string::npos);
}

struct Expected {
    bool asfCapable = false;
    bool asfEnabled = false;
    uint32_t vendor = kVendorNone;
    bool amtCapable = false;
    bool amtEnabled = false;
};

Expected ExpectedOf(const std::vector<ManifestStructure>& asf,
                    const std::vector<ManifestStructure>& amt) {
    Expected expected;
    if (!asf.empty()) {
        const ManifestStructure& table = asf.front();
        std::optional<std::string> first = table.String(4);
        std::optional<std::string> second = table.String(6);
        expected.asfCapable = NamesAsf(second) || NamesAsf(first);
        expected.asfEnabled = table.Byte(7).value_or(0) != 0;
        if (expected.asfCapable && second) {
            bool nvidia = second->find("Nvidia") != std::string::npos ||
                          second->find("NVIDIA") != std::string::npos;
            expected.vendor = nvidia ? kVendorNvidia : kVendorIntel;
            if (!nvidia) {
                expected.asfEnabled = false;  // the PC has no Intel ASF provider instance
            }
        }
    }
    if (!amt.empty()) {
        const ManifestStructure& table = amt.front();
        bool signature = table.bytes.size() >= 8 && table.Byte(7) &&
                         std::string(table.bytes.begin() + 4, table.bytes.begin() + 8) == "$AMT";
        expected.amtCapable = signature && table.Byte(8).value_or(0) != 0;
        expected.amtEnabled = expected.amtCapable && table.Byte(9).value_or(0) != 0;
    }
    if (expected.amtCapable) {
        expected.vendor = kVendorIntel;
    }
    return expected;
}

std::vector<uint8_t> StructureTable(const std::filesystem::path& dump) {
    std::ifstream file(dump, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    return bytes.size() > 0x20 ? std::vector<uint8_t>(bytes.begin() + 0x20, bytes.end())
                               : std::vector<uint8_t>();
}

TEST(RealTables, DetectionFollowsEachTablesOwnStructures) {
    std::filesystem::path folder = std::filesystem::path(ORBHELM_FIXTURES_DIR) / "smbios";
    std::ifstream manifest(folder / "MANIFEST.tsv");
    if (!manifest) {
        GTEST_SKIP() << "no real SMBIOS tables at " << folder;
    }
    int checked = 0;
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#' || line.starts_with("file\t")) {
            continue;
        }
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) {
            columns.push_back(field);
        }
        ASSERT_GE(columns.size(), 9u) << line;
        std::string name = columns[0].substr(0, columns[0].rfind('.'));
        Expected expected = ExpectedOf(ParseStructures(columns[7]), ParseStructures(columns[8]));

        test::DetectorTestPc pc;
        test::SetSmbiosTable(pc.machine, StructureTable(folder / "bin" / (name + ".bin")));
        AsfDetector detector;
        ASSERT_TRUE(detector.Detect()) << name;
        EXPECT_EQ(detector.IsAsfCapable(), expected.asfCapable) << name;
        EXPECT_EQ(detector.IsAsfEnabled(), expected.asfEnabled) << name;
        EXPECT_EQ(detector.GetVendor(), expected.vendor) << name;
        EXPECT_EQ(detector.GetAsfLevel(), expected.asfCapable || expected.amtCapable ? 2u : 0u)
            << name;
        EXPECT_EQ(detector.IsAmtCapable(), expected.amtCapable) << name;
        EXPECT_EQ(detector.IsAmtEnabled(), expected.amtEnabled) << name;
        ++checked;
    }
    EXPECT_EQ(checked, 23);
}

}  // namespace
}  // namespace orbhelm
