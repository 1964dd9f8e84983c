/*
 * Registers a named source with the Windows event log and writes entries through it; the source is
 * deregistered when its wrapper is destroyed.
 */
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"

namespace orbhelm::platform::win32 {

namespace {

class Win32EventSource : public EventSource {
public:
    explicit Win32EventSource(HANDLE source) : source_(source) {}
    ~Win32EventSource() override { DeregisterEventSource(source_); }
    Win32EventSource(const Win32EventSource&) = delete;
    Win32EventSource& operator=(const Win32EventSource&) = delete;

    Status Report(uint16_t type, uint16_t category, uint32_t eventId,
                  std::span<const std::u16string> strings) override {
        // The pointers refer into the caller's strings, which outlive this call, so they stay
        // valid until ReportEventW returns.
        std::vector<LPCWSTR> texts;
        for (const std::u16string& text : strings) {
            texts.push_back(Wide(text));
        }
        // Sends no user SID and no binary data; the number of strings must fit in a WORD.
        return ReportEventW(source_, type, category, eventId, nullptr,
                            static_cast<WORD>(texts.size()), 0, texts.data(), nullptr)
                   ? error::kSuccess
                   : LastError();
    }

private:
    HANDLE source_;
};

}  // namespace

Status Win32NtEventLog::RegisterEventSource(std::u16string_view sourceName,
                                            std::unique_ptr<EventSource>& source) {
    std::u16string name(sourceName);
    // A null server name means the event log on the local computer.
    HANDLE handle = RegisterEventSourceW(nullptr, Wide(name));
    if (handle == nullptr) {
        return LastError();
    }
    source = std::make_unique<Win32EventSource>(handle);
    return error::kSuccess;
}

}  // namespace orbhelm::platform::win32
