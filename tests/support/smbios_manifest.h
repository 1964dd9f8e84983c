// Reads the collection of real SMBIOS tables kept beside the project (../shared/fixtures/smbios):
// its MANIFEST.tsv lists each PC's dump and its type-129 and type-130 structures as
// "hex bytes {string|string}" entries separated by " ;; ", or "-" for none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbhelm::test {

struct ManifestStructure {
    std::vector<uint8_t> bytes;  // the formatted area; cut short where the manifest elides
    bool elided = false;
    std::vector<std::string> strings;
};

struct ManifestPc {
    std::string name;                    // the dump's name without its extension
    std::vector<uint8_t> structures;     // the dump's structure table (its 32-byte header cut)
    std::vector<ManifestStructure> asf;  // type 129
    std::vector<ManifestStructure> amt;  // type 130
};

inline std::vector<ManifestStructure> ParseManifestColumn(const std::string& column) {
    std::vector<ManifestStructure> structures;
    if (column == "-") {
        return structures;
    }
    size_t start = 0;
    while (start <= column.size()) {
        size_t end = column.find(" ;; ", start);
        std::string entry = column.substr(start, end == std::string::npos ? end : end - start);
        ManifestStructure structure;
        size_t brace = entry.find(" {");
        std::istringstream hex(entry.substr(0, brace));
        std::string word;
        while (hex >> word) {
            if (word == "...") {
                structure.elided = true;
            } else {
                structure.bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
            }
        }
        if (brace != std::string::npos && entry.size() > brace + 3) {
            std::istringstream strings(entry.substr(brace + 2, entry.size() - brace - 3));
            for (std::string text; std::getline(strings, text, '|');) {
                structure.strings.push_back(text);
            }
        }
        structures.push_back(std::move(structure));
        if (end == std::string::npos) {
            break;
        }
        start = end + 4;
    }
    return structures;
}

inline std::filesystem::path SmbiosFixtures() {
    return std::filesystem::path(ORBHELM_FIXTURES_DIR) / "smbios";
}

// Every PC of the manifest with its dump; none when the collection is absent. A malformed
// line or a missing dump throws, naming it.
inline std::optional<std::vector<ManifestPc>> ReadSmbiosManifest() {
    std::ifstream manifest(SmbiosFixtures() / "MANIFEST.tsv");
    if (!manifest) {
        return std::nullopt;
    }
    std::vector<ManifestPc> pcs;
    for (std::string line; std::getline(manifest, line);) {
        if (line.empty() || line[0] == '#' || line.starts_with("file\t")) {
            continue;
        }
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string column; std::getline(fields, column, '\t');) {
            columns.push_back(column);
        }
        if (columns.size() != 9) {
            throw std::runtime_error("manifest line of " + std::to_string(columns.size()) +
                                     " columns: " + line);
        }
        ManifestPc pc;
        pc.name = columns[0].substr(0, columns[0].rfind('.'));
        std::ifstream dump(SmbiosFixtures() / "bin" / (pc.name + ".bin"), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(dump)),
                                   std::istreambuf_iterator<char>());
        if (bytes.size() <= 0x20) {
            throw std::runtime_error("no structure table in the dump of " + pc.name);
        }
        pc.structures.assign(bytes.begin() + 0x20, bytes.end());
        pc.asf = ParseManifestColumn(columns[7]);
        pc.amt = ParseManifestColumn(columns[8]);
        pcs.push_back(std::move(pc));
    }
    return pcs;
}

}  // namespace orbhelm::test
