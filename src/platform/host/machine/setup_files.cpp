/*
 * Reads the JSON machine files of the setup modes into the service control manager, the installed
 * products, the drive's files-in-use list and a program's effect list, and writes services and
 * products back. Each loader checks a field's keys with JsonField::Object and reports a bad value
 * through Fail on that field, so the message points at the offending key. The savers leave out
 * optional values that are unset, and the loaders leave a missing key at the struct's default.
 */
#include "platform/host/machine/setup_files.h"

#include <limits>

#include "common/text.h"

namespace orbhelm::platform::host {

namespace {

// Indexed by service state number; slot 0 is empty so that "stopped" is 1 and "running" is 4, and
// SaveServicesFile writes a state by indexing this table.
constexpr const char* kStateNames[] = {"", "stopped", "startPending", "stopPending", "running"};

uint32_t ParseState(const JsonField& field) {
    std::string name = ToUtf8(field.Text());
    // The search starts at 1, so the empty name of slot 0 never matches.
    for (uint32_t state = 1; state < std::size(kStateNames); ++state) {
        if (name == kStateNames[state]) {
            return state;
        }
    }
    field.Fail("unknown state " + Quoted(name) + " (stopped, startPending, stopPending, running)");
}

Status ParseError(const JsonField& field) {
    // Zero is refused, so a listed error is always nonzero; any other 32-bit value is accepted.
    return static_cast<Status>(field.Integer(1, 0xFFFFFFFF));
}

// Checks that the text is a GUID in braces and returns it as wide text; LoadProgramEffects calls
// it only for the check.
std::u16string ProductCode(const JsonField& field, std::string_view text) {
    std::u16string code = WideText(text);
    if (!IsBracedGuid(code)) {
        field.Fail("a product code is a GUID in braces, not " + Quoted(std::string(text)));
    }
    return code;
}

}  // namespace

// Linear search by case-insensitive name; the pointer points into services and stays valid only
// until that vector grows.
MachineService* ServiceControlManager::Find(std::u16string_view name) {
    for (MachineService& service : services) {
        if (EqualsIgnoreCase(service.name, name)) {
            return &service;
        }
    }
    return nullptr;
}

InstalledProduct* InstalledProducts::Find(std::u16string_view productCode) {
    for (InstalledProduct& product : products) {
        if (EqualsIgnoreCase(product.productCode, productCode)) {
            return &product;
        }
    }
    return nullptr;
}

void LoadServicesFile(const JsonField& root, ServiceControlManager& manager) {
    root.Object({"openManagerError", "services", "comment"});
    // With no openManagerError key the manager's openError keeps its prior value.
    if (root.Has("openManagerError")) {
        manager.openError = ParseError(root["openManagerError"]);
    }
    if (!root.Has("services")) {
        return;
    }
    for (const auto& [name, field] : root["services"].Entries()) {
        field.Object({"imagePath", "displayName", "state", "startPendingPolls", "startHangs",
                      "waitHint", "startError", "comment"});
        MachineService service;
        service.name = WideText(name);
        // Checked before the push_back below, so each name is compared with the earlier services;
        // "Svc" after "SVC" is refused.
        if (manager.Find(service.name) != nullptr) {
            field.Fail("a second service of this name (names ignore case)");
        }
        service.imagePath = field["imagePath"].Text();
        if (field.Has("displayName")) {
            service.displayName = field["displayName"].Text();
        }
        if (field.Has("state")) {
            service.state = ParseState(field["state"]);
        }
        if (field.Has("startPendingPolls")) {
            service.startPendingPolls =
                static_cast<uint32_t>(field["startPendingPolls"].Integer(0, 1000));
        }
        if (field.Has("startHangs")) {
            service.startHangs = field["startHangs"].Bool();
        }
        if (field.Has("waitHint")) {
            service.waitHint = static_cast<uint32_t>(field["waitHint"].Integer(0, 0xFFFFFFFF));
        }
        if (field.Has("startError")) {
            service.startError = ParseError(field["startError"]);
        }
        // Optional keys that are absent leave the MachineService defaults in place.
        manager.services.push_back(std::move(service));
    }
}

void LoadProductsFile(const JsonField& root, InstalledProducts& products) {
    for (const auto& [code, field] : root.Entries()) {
        field.Object({"versionString", "comment"});
        InstalledProduct product{ProductCode(field, code), field["versionString"].Text()};
        // Same rule as services: codes differing only in case count as one product.
        if (products.Find(product.productCode) != nullptr) {
            field.Fail("a second product of this code (codes ignore case)");
        }
        products.products.push_back(std::move(product));
    }
}

void LoadFilesInUseFile(const JsonField& root, Drive& drive) {
    // Appends to filesInUse in array order without clearing it first.
    for (size_t i = 0; i < root.Array().size(); ++i) {
        drive.filesInUse.push_back(root.At(i).Text());
    }
}

std::vector<ProgramEffect> LoadProgramEffects(const JsonField& list) {
    struct EffectForm {
        const char* key;
        ProgramEffect::Kind kind;
        const char* valueKey;  // null: the effect has no value
    };
    static constexpr EffectForm kForms[] = {
        {"registerService", ProgramEffect::Kind::RegisterService, "imagePath"},
        {"removeService", ProgramEffect::Kind::RemoveService, nullptr},
        {"installProduct", ProgramEffect::Kind::InstallProduct, "versionString"},
        {"uninstallProduct", ProgramEffect::Kind::UninstallProduct, nullptr},
        {"createFile", ProgramEffect::Kind::CreateFile, "text"},
        {"deleteFile", ProgramEffect::Kind::DeleteFile, nullptr},
    };
    std::vector<ProgramEffect> effects;
    for (size_t i = 0; i < list.Array().size(); ++i) {
        JsonField item = list.At(i);
        const EffectForm* form = nullptr;
        // Every form is tried, so if an item names several keys the last form in kForms wins, and
        // the Object call below lists only that form's keys.
        for (const EffectForm& candidate : kForms) {
            if (item.Has(candidate.key)) {
                form = &candidate;
            }
        }
        if (form == nullptr) {
            item.Fail(
                "expected one of registerService, removeService, installProduct, "
                "uninstallProduct, createFile, deleteFile");
        }
        if (form->valueKey != nullptr) {
            item.Object({form->key, form->valueKey, "comment"});
        } else {
            item.Object({form->key, "comment"});
        }
        // The third member starts empty and is filled only for forms with a value key;
        // removeService, uninstallProduct and deleteFile carry just a name.
        ProgramEffect effect{form->kind, item[form->key].Text(), {}};
        if (form->valueKey != nullptr) {
            effect.value = item[form->valueKey].Text();
        }
        if (effect.kind == ProgramEffect::Kind::InstallProduct ||
            effect.kind == ProgramEffect::Kind::UninstallProduct) {
            // The result is thrown away; this only makes a malformed product code fail at the
            // item's key.
            ProductCode(item[form->key], ToUtf8(effect.name));
        }
        effects.push_back(std::move(effect));
    }
    return effects;
}

void SaveServicesFile(const FolderFiles& folder, const ServiceControlManager& manager) {
    json document = json::object();
    // openManagerError is written only when it is not kSuccess, while the services object is
    // always written, even when empty.
    if (manager.openError != error::kSuccess) {
        document["openManagerError"] = manager.openError;
    }
    json services = json::object();
    for (const MachineService& service : manager.services) {
        json entry = {{"imagePath", ToUtf8(service.imagePath)}};
        if (!service.displayName.empty()) {
            entry["displayName"] = ToUtf8(service.displayName);
        }
        // The state is written by name every time; the other optional keys only when nonzero or
        // true.
        entry["state"] = kStateNames[service.state];
        if (service.startPendingPolls != 0) {
            entry["startPendingPolls"] = service.startPendingPolls;
        }
        if (service.startHangs) {
            entry["startHangs"] = true;
        }
        if (service.waitHint != 0) {
            entry["waitHint"] = service.waitHint;
        }
        if (service.startError != error::kSuccess) {
            entry["startError"] = service.startError;
        }
        services[ToUtf8(service.name)] = std::move(entry);
    }
    document["services"] = std::move(services);
    WriteJsonFile(folder, "services.json", document);
}

void SaveProductsFile(const FolderFiles& folder, const InstalledProducts& products) {
    json document = json::object();
    for (const InstalledProduct& product : products.products) {
        // The whole file is rebuilt from products, one key per product code.
        document[ToUtf8(product.productCode)] = {{"versionString", ToUtf8(product.versionString)}};
    }
    WriteJsonFile(folder, "products.json", document);
}

}  // namespace orbhelm::platform::host
