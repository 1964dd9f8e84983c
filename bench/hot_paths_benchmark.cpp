// The small operations a run repeats many times: the trace filter (one registry read per
// message), the conversion and escaping of values for inventory rows, the loading and
// grouping of a task document's schema, its load and serialisation by the XML DOM, the UTF-8
// conversions of whole documents, the configuration blob's record codec, the search
// of the SMBIOS table and the formatter. Where a size matters the benchmark runs at several
// and fits the times to it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "broadcom/config_blob.h"
#include "broadcom/dash_settings.h"
#include "common/format.h"
#include "common/text.h"
#include "common/variant.h"
#include "support/property_schema.h"
#include "support/smbios.h"
#include "support/smbios_table.h"
#include "support/test_pc.h"
#include "support/trace.h"
#include "support/value_conversion.h"
#include "support/xml_helpers.h"

namespace {

using namespace orbhelm;
using orbhelm::bench::AccountChain;

constexpr char16_t kProgressMessage[] =
    u"TaskProcessor::taskGet: property %s of class %s read from instance %d";

// TraceLevel 1 lets only failures through: a progress message must cost the registry read
// alone, nothing formatted or written.
void TracesFilteredOut(benchmark::State& state) {
    test::TestPc pc;
    pc.SetTraceLevel(1);
    const std::u16string property = u"i.Enable";
    for (auto _ : state) {
        Trace(kTraceProgress, kProgressMessage, property, u"IA_ASF_OOBAlertService", 3);
    }
    if (!pc.debugOutput().empty()) {
        state.SkipWithError("a filtered message was written");
    }
}

// A simulated PC for code that writes to the debugger at every call. The PC keeps every line
// written, so it is renewed, outside the timing, before they pile up; a call that did not write
// its lines fails the benchmark.
class WritingPc {
public:
    WritingPc(benchmark::State& state, uint32_t traceLevel, size_t linesPerCall)
        : state_(state),
          traceLevel_(traceLevel),
          linesPerCall_(linesPerCall),
          callsPerPc_(std::max<size_t>(1, kLinesPerPc / linesPerCall)) {
        Renew();
    }

    // After every call; false once a call did not write its lines.
    bool Called() {
        if (++calls_ < callsPerPc_) {
            return true;
        }
        state_.PauseTiming();
        if (pc_->debugOutput().size() != calls_ * linesPerCall_) {
            // Timing may not resume after an error.
            state_.SkipWithError("the debugger did not get the lines expected");
            return false;
        }
        Renew();
        state_.ResumeTiming();
        return true;
    }

private:
    static constexpr size_t kLinesPerPc = 65536;

    void Renew() {
        pc_.reset();
        pc_ = std::make_unique<test::TestPc>();
        pc_->SetTraceLevel(traceLevel_);
        calls_ = 0;
    }

    benchmark::State& state_;
    uint32_t traceLevel_;
    size_t linesPerCall_;
    size_t callsPerPc_;
    std::unique_ptr<test::TestPc> pc_;
    size_t calls_ = 0;
};

// TraceLevel 4 writes every message.
void TracesWritten(benchmark::State& state) {
    WritingPc pc(state, 4, 1);
    const std::u16string property = u"i.Enable";
    for (auto _ : state) {
        Trace(kTraceProgress, kProgressMessage, property, u"IA_ASF_OOBAlertService", 3);
        if (!pc.Called()) {
            break;
        }
    }
}

// A text of `length` characters with something to escape every few characters: quotes,
// ampersands, angle brackets and a control character, as WMI strings can hold.
std::u16string TextToEscape(int64_t length) {
    const std::u16string_view pattern = u"Port \"A\" & <B>\x01 ";
    std::u16string text;
    text.reserve(static_cast<size_t>(length));
    while (text.size() < static_cast<size_t>(length)) {
        text.push_back(pattern[text.size() % pattern.size()]);
    }
    return text;
}

void EscapesAttribute(benchmark::State& state) {
    const std::u16string text = TextToEscape(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(EscapeAttribute(text));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void ValueTextOfString(benchmark::State& state) {
    const Variant value = Variant::Bstr(TextToEscape(state.range(0)) + u"   ");
    for (auto _ : state) {
        benchmark::DoNotOptimize(ValueText(value));
    }
    state.SetComplexityN(state.range(0));
}

// An array of character codes, as some WMI classes hand out a name: its elements spell the
// text. The conversion writes a line to the debugger for every element and three more,
// whatever the TraceLevel.
void ValueTextOfCharacterArray(benchmark::State& state) {
    WritingPc pc(state, 0, static_cast<size_t>(state.range(0)) + 3);
    const std::u16string text = TextToEscape(state.range(0));
    std::vector<Variant> codes;
    for (char16_t c : text) {
        codes.push_back(Variant::I4(c));
    }
    const Variant value = Variant::Array(vt::kI4, std::move(codes));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ValueText(value, true));
        if (!pc.Called()) {
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}

void ValueTextOfInteger(benchmark::State& state) {
    const Variant value = Variant::I4(-1234567);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ValueText(value));
    }
}

void ConvertsTaskText(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConvertText(u"16992", u"int"));
        benchmark::DoNotOptimize(ConvertText(u"TRUE", u"Boolean"));
        benchmark::DoNotOptimize(ConvertText(u"Brenlow Agent", u"string"));
    }
}

constexpr int kInventoryClasses = 16;

// A taskGet document of `count` properties spread over 16 inventory classes, each property
// with two enumeration values, and a table of four units.
std::u16string TaskDocument(int64_t count) {
    std::u16string xml = u"<taskGet name='inventory'><schema>";
    for (int64_t i = 0; i < count; ++i) {
        const int cls = static_cast<int>(i % kInventoryClasses);
        xml += Format(
            u"<property name='p.%d' invClassGuid='%08X-0000-4000-8000-000000000000' "
            u"wmiNamespace='root/CIMV2' wmiClassName='Class%d' wmiPropName='Prop%d' "
            u"wmiDataType='int' value='%d' units='KB' invColumn='c%d' "
            u"invFormattedColumn='t%d' invColumnType='int'>"
            u"<value enum='0' qualifier='Disabled'/><value enum='1' qualifier='Enabled'/>"
            u"</property>",
            static_cast<int>(i), cls, cls, static_cast<int>(i), static_cast<int>(i), cls, cls);
    }
    xml +=
        u"</schema><conversion>"
        u"<unit baseUnit='B' name='B' toBaseUnit='1' maxSize='1024'/>"
        u"<unit baseUnit='B' name='KB' toBaseUnit='1024' maxSize='1048576'/>"
        u"<unit baseUnit='B' name='MB' toBaseUnit='1048576' maxSize='1073741824'/>"
        u"<unit baseUnit='B' name='GB' toBaseUnit='1073741824'/>"
        u"</conversion></taskGet>";
    return xml;
}

// The XML DOM parses the document afresh in every load: this is the parse and the records.
void LoadsSchemaSection(benchmark::State& state) {
    test::TestPc pc;
    const std::u16string xml = TaskDocument(state.range(0));
    PropertySchema schema;
    for (auto _ : state) {
        if (!schema.LoadSection(xml, u"taskGet") ||
            schema.properties().size() != static_cast<size_t>(state.range(0))) {
            state.SkipWithError("the document did not load as built");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}

// A get task loads its document three times (the task, its masked copy for the trace and the
// schema's section) and serialises it twice: one load and one serialisation of the document.
void LoadsAndSerialisesDocument(benchmark::State& state) {
    test::TestPc pc;
    const std::u16string xml = TaskDocument(state.range(0));
    std::unique_ptr<platform::XmlDomDocument> document;
    if (CreateXmlDocument(document) != hresult::kOk) {
        state.SkipWithError("no document");
        return;
    }
    std::u16string serialised;
    for (auto _ : state) {
        bool parsed = false;
        if (document->LoadXml(xml, parsed) != hresult::kOk || !parsed ||
            document->GetXml(serialised) != hresult::kOk || serialised.size() < xml.size() / 2) {
            state.SkipWithError("the document did not load and serialise as built");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}

// Text of `count` characters, a non-ASCII one among every 64, both ways.
void ConvertsUtf8(benchmark::State& state) {
    std::u16string text;
    for (int64_t i = 0; i < state.range(0); ++i) {
        text.push_back(i % 64 == 63 ? u'\u00e9' : static_cast<char16_t>(u'a' + i % 26));
    }
    for (auto _ : state) {
        if (FromUtf8(ToUtf8(text)) != text) {
            state.SkipWithError("the text did not convert back");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}

// Every property of the document selected, as a get task of the whole inventory selects them.
void GroupsByInventoryClass(benchmark::State& state) {
    test::TestPc pc;
    const std::u16string xml = TaskDocument(state.range(0));
    PropertySchema schema;
    std::unique_ptr<platform::XmlDomDocument> document;
    std::unique_ptr<platform::XmlDomNodeList> nodes;
    bool parsed = false;
    if (!schema.LoadSection(xml, u"taskGet") || CreateXmlDocument(document) != hresult::kOk ||
        document->LoadXml(xml, parsed) != hresult::kOk || !parsed ||
        document->SelectNodes(u"taskGet/schema/property", nodes) != hresult::kOk) {
        state.SkipWithError("the document did not load as built");
        return;
    }
    for (auto _ : state) {
        InventoryClassGroups groups = schema.GroupByInventoryClass(*nodes);
        if (groups.size() != std::min<size_t>(kInventoryClasses, state.range(0))) {
            state.SkipWithError("the properties did not group as built");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}

const ScrambleKey kKey{"ABCDEFGHIJKLMNOPQRST"};

// A blob of `accounts` account records, then the management record with its defaults, and
// 2 KB to spare. Scrambled, the management record's data is stored as an adapter scrambles it.
std::unique_ptr<ConfigBlob> BlobEndingInManagement(int64_t accounts, bool scrambled) {
    const std::string chain = AccountChain(accounts);
    auto blob = std::make_unique<ConfigBlob>(static_cast<uint32_t>(chain.size() + 2048));
    std::copy(chain.begin(), chain.end(), blob->buffer().begin());
    const DashRecord management(kManagementRecord);
    if (EncodeRecord(*blob, management, -1, kKey) != blob_result::kOk) {
        return nullptr;
    }
    if (scrambled) {
        // A record written over a scrambled one is scrambled in turn.
        std::optional<RecordHeader> header = blob->Find(record_type::kManagement, -1);
        blob->buffer()[header->offset + 1] |= record_flags::kScrambled;
        if (EncodeRecord(*blob, management, -1, kKey) != blob_result::kOk) {
            return nullptr;
        }
    }
    return blob;
}

// ReadRecord without an index walks the chain to the record: the time grows with the records
// before it. Scrambled, the unscrambling (an MD5 and 2,225 rounds of key schedule) adds a
// constant.
void ReadsBlobRecord(benchmark::State& state) {
    const std::unique_ptr<ConfigBlob> blob =
        BlobEndingInManagement(state.range(0), state.range(1) != 0);
    std::vector<uint8_t> data;
    if (!blob) {
        state.SkipWithError("the blob did not build");
        return;
    }
    for (auto _ : state) {
        if (blob->ReadRecord(record_type::kManagement, -1, kKey, data) != blob_result::kOk) {
            state.SkipWithError("the record did not read");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetComplexityN(state.range(0));
}

// A record rewritten in its place, as a flush writes it: the allocation walks the chain.
void PutsBlobRecord(benchmark::State& state) {
    const std::unique_ptr<ConfigBlob> blob =
        BlobEndingInManagement(state.range(0), state.range(1) != 0);
    std::vector<uint8_t> data;
    if (!blob || blob->ReadRecord(record_type::kManagement, -1, kKey, data) != blob_result::kOk) {
        state.SkipWithError("the blob did not build");
        return;
    }
    for (auto _ : state) {
        if (blob->PutRecord(record_type::kManagement, -1, data, record_flags::kWrittenHere, kKey) !=
            blob_result::kOk) {
            state.SkipWithError("the record was not written");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}

// The configuration of an adapter as this program writes it: every settings record, the
// administrator's account (the role's defaults make it one) scrambled or not.
std::unique_ptr<ConfigBlob> AdapterConfiguration(bool scrambledAccount) {
    auto blob = std::make_unique<ConfigBlob>(4096);
    DashSettings settings;
    settings.adminIndex = 0;
    for (SettingsRecord record : kFlushOrder) {
        if (EncodeSettingsRecord(*blob, settings, record, kKey) != blob_result::kOk) {
            return nullptr;
        }
    }
    if (scrambledAccount) {
        std::optional<RecordHeader> header = blob->Find(record_type::kUserAccount, 0);
        blob->buffer()[header->offset + 1] |= record_flags::kScrambled;
        if (EncodeSettingsRecord(*blob, settings, SettingsRecord::kUserAccount, kKey) !=
            blob_result::kOk) {
            return nullptr;
        }
    }
    return blob;
}

// A read of the settings and a flush of them all, as a set task on a DASH adapter does.
void DecodesAndEncodesSettings(benchmark::State& state) {
    const std::unique_ptr<ConfigBlob> blob = AdapterConfiguration(state.range(0) != 0);
    if (!blob) {
        state.SkipWithError("the blob did not build");
        return;
    }
    for (auto _ : state) {
        DashSettings settings;
        if (!DecodeSettings(*blob, kKey, settings).ok || !settings.HasAdminAccount()) {
            state.SkipWithError("the settings did not decode as built");
            break;
        }
        for (SettingsRecord record : kFlushOrder) {
            if (EncodeSettingsRecord(*blob, settings, record, kKey) != blob_result::kOk) {
                state.SkipWithError("a record was not encoded");
                break;
            }
        }
    }
}

// A table of `count` OEM structures (type 200) with two strings each, then the system
// enclosure (type 3) that is searched for, and the end structure.
std::vector<uint8_t> SmBiosTableOf(int64_t count) {
    test::SmbiosTable table;
    for (int64_t i = 0; i < count; ++i) {
        table.Add(200, {1, 2, 0, 0, 0, 0}, {"OEM vendor text", "OEM product text"});
    }
    table.Add(3, {1, 0x17, 0, 2, 3}, {"Brenlow", "Chassis 42"});
    return table.End().Bytes();
}

void SearchesSmBios(benchmark::State& state) {
    const SmBios smbios(SmBiosTableOf(state.range(0)));
    for (auto _ : state) {
        std::string_view maker;
        uint8_t chassisType = 0;
        if (!smbios.GetString(3, 4, maker) || !smbios.GetByte(3, 5, chassisType)) {
            state.SkipWithError("the enclosure was not found");
            break;
        }
        benchmark::DoNotOptimize(maker.data());
        benchmark::DoNotOptimize(chassisType);
    }
    state.SetComplexityN(state.range(0));
}

void FormatsMessage(benchmark::State& state) {
    const std::u16string property = u"i.Enable";
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Format(kProgressMessage, property, "IA_ASF_OOBAlertService", -2147217406));
    }
}

void FormatsWithWidthsAndHex(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Format(u"%-20s|%08X|%5d|%.3s|%c", u"Administrator", 0x80041002u, 42, "Operator", 'x'));
    }
}

BENCHMARK(TracesFilteredOut);
BENCHMARK(TracesWritten);
BENCHMARK(EscapesAttribute)->RangeMultiplier(8)->Range(8, 32768)->Complexity(benchmark::oN);
BENCHMARK(ValueTextOfString)->RangeMultiplier(8)->Range(8, 32768)->Complexity(benchmark::oN);
BENCHMARK(ValueTextOfCharacterArray)
    ->RangeMultiplier(8)
    ->Range(8, 32768)
    ->Complexity(benchmark::oN);
BENCHMARK(ValueTextOfInteger);
BENCHMARK(ConvertsTaskText);
BENCHMARK(LoadsSchemaSection)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(LoadsAndSerialisesDocument)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(ConvertsUtf8)->RangeMultiplier(8)->Range(8, 32768 * 8)->Complexity(benchmark::oN);
BENCHMARK(GroupsByInventoryClass)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(ReadsBlobRecord)
    ->ArgNames({"accounts", "scrambled"})
    ->ArgsProduct({{0, 100, 1000, 10000}, {0}})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PutsBlobRecord)
    ->ArgNames({"accounts", "scrambled"})
    ->ArgsProduct({{0, 100, 1000, 10000}, {0}})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodesAndEncodesSettings)->ArgName("scrambledAccount")->Arg(0)->Arg(1);
BENCHMARK(SearchesSmBios)->RangeMultiplier(8)->Range(8, 32768)->Complexity(benchmark::oN);
BENCHMARK(FormatsMessage);
BENCHMARK(FormatsWithWidthsAndHex);

}  // namespace
