/*
 * Reads the agent extension's settings into an AgentExtension, and converts storage item names and
 * texts to and from the file names and bytes that hold them in the storage folder.
 * LoadAgentExtensionFile checks the allowed keys, then fills in the installed flag, the start
 * status and a list of storage faults in file order. StorageItemFileName escapes a name byte by
 * byte. StorageItemBytes picks UTF-16LE with an FF FE mark in exactly the cases where UTF-8 would
 * not read back through StorageItemText as the same text.
 */
#include "platform/host/machine/agent_extension_file.h"

#include <cstdio>

#include "common/bytes.h"
#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

// A high surrogate followed by a low surrogate is a pair, and both units are passed over; any
// other unit in D800–DFFF counts as lone. For example, D83D DE00 gives false, while D800 followed
// by 'A', or DC00 alone, gives true.
bool HasLoneSurrogate(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Skips the low half so that it is not tested again as a lone unit.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

}  // namespace

void LoadAgentExtensionFile(const JsonField& root, AgentExtension& extension) {
    root.Object({"installed", "startStatus", "faults", "comment"});
    // A file without "installed" describes an installed extension.
    extension.installed = root.Has("installed") ? root["installed"].Bool() : true;
    if (root.Has("startStatus")) {
        // Without "startStatus" the extension keeps its earlier status; given, any 32-bit value
        // including 0 is taken.
        extension.startStatus = static_cast<Status>(root["startStatus"].Integer(0, 0xFFFFFFFF));
    }
    if (root.Has("faults")) {
        JsonField list = root["faults"];
        for (size_t i = 0; i < list.Array().size(); ++i) {
            JsonField item = list.At(i);
            item.Object({"operation", "item", "status", "comment"});
            StorageFault fault;
            std::u16string operation = item["operation"].Text();
            // Only the two exact lower-case words are accepted; any other text is reported at the
            // "operation" field.
            if (operation == u"read") {
                fault.operation = StorageFault::Operation::Read;
            } else if (operation == u"write") {
                fault.operation = StorageFault::Operation::Write;
            } else {
                item["operation"].Fail("expected \"read\" or \"write\"");
            }
            if (item.Has("item")) {
                fault.item = item["item"].Text();
            }
            if (item.Has("status")) {
                // A fault's status starts at 1, so a fault given here never carries status 0;
                // without "status" the fault keeps StorageFault's own default.
                fault.status = static_cast<Status>(item["status"].Integer(1, 0xFFFFFFFF));
            }
            extension.faults.push_back(std::move(fault));
        }
    }
}

std::string StorageItemFileName(std::u16string_view name) {
    std::string file;
    for (char byte : ToUtf8(name)) {
        auto c = static_cast<unsigned char>(byte);
        // A '.' stays plain only after at least one byte is already written, so ".x" becomes
        // "%2Ex", and "." and ".." can never come out as file names, while "a.b" stays as it is.
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == ' ' || (c == '.' && !file.empty());
        if (plain) {
            file.push_back(byte);
        } else {
            // The buffer holds '%', two hex digits and the terminator; an unsigned char is at most
            // FF, so every escape is exactly three characters.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            file += escape;
        }
    }
    return file;
}

std::u16string StorageItemText(std::string_view bytes) {
    // The two mark bytes are dropped before decoding, so the text never starts with a U+FEFF taken
    // from the mark itself.
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        return Utf16LeText(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    // A UTF-8 mark EF BB BF is dropped before decoding; bytes with no mark at all are read as
    // UTF-8.
    return WideText(bytes);
}

std::string StorageItemBytes(std::u16string_view text) {
    // A text that begins with U+FEFF would lose it: UTF-8 would read it back as its mark.
    if (!HasLoneSurrogate(text) && !text.starts_with(u'\uFEFF')) {
        return ToUtf8(text);
    }
    // Example: the text U+FEFF 'x' becomes FF FE, then FF FE 78 00; StorageItemText strips only
    // the first FF FE and decodes U+FEFF 'x' again.
    std::vector<uint8_t> bytes = Utf16LeBytes(text);
    return "\xFF\xFE" + std::string(bytes.begin(), bytes.end());
}

}  // namespace orbhelm::platform::host
