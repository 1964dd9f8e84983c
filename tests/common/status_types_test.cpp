// The status families stay apart: none converts to another, nor to or from a plain number, by
// itself; and the formatter prints each as the number it stands for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "broadcom/bmapi_library.h"
#include "common/format.h"
#include "common/status.h"
#include "common/text.h"
#include "heci/pthi_client.h"

namespace orbhelm {
namespace {

template <typename A, typename B>
constexpr bool kApart = !std::is_convertible_v<A, B> && !std::is_convertible_v<B, A>;

static_assert(kApart<Status, HResult>);
static_assert(kApart<Status, BmapiStatus>);
static_assert(kApart<Status, PthiStatus>);
static_assert(kApart<HResult, BmapiStatus>);
static_assert(kApart<HResult, PthiStatus>);
static_assert(kApart<BmapiStatus, PthiStatus>);
static_assert(kApart<Status, uint32_t>);
static_assert(kApart<HResult, int32_t>);
static_assert(kApart<BmapiStatus, uint32_t>);
static_assert(kApart<PthiStatus, uint32_t>);

// The conversions that exist take their own family only.
static_assert(std::is_invocable_v<decltype(&hresult::FromWin32), Status>);
static_assert(!std::is_invocable_v<decltype(&hresult::FromWin32), HResult>);
static_assert(!std::is_invocable_v<decltype(&hresult::FromWin32), BmapiStatus>);
static_assert(!std::is_invocable_v<decltype(&hresult::Failed), Status>);

static_assert(hresult::FromWin32(error::kSuccess) == hresult::kOk);
static_assert(hresult::FromWin32(error::kAccessDenied) == static_cast<HResult>(0x80070005));
static_assert(hresult::Failed(hresult::kFail) && hresult::Succeeded(hresult::kFalse));
static_assert(ToCode(error::kInvalidParameter) == 87u && ToCode(hresult::kFail) < 0);

TEST(StatusTypes, TheFormatterPrintsEachAsItsNumber) {
    struct Case {
        const char16_t* format;
        FormatArg value;
        FormatArg code;  // the same value as the plain number it was before it had a type
        std::u16string_view printed;
    };
    const Case cases[] = {
        {u"%d", error::kAccessDenied, uint32_t{5}, u"5"},
        {u"%u", Status{0xFFFFFFFF}, uint32_t{0xFFFFFFFF}, u"4294967295"},
        {u"%d", Status{0xFFFFFFFF}, uint32_t{0xFFFFFFFF}, u"-1"},
        {u"%I64u", Status{0xFFFFFFFF}, uint32_t{0xFFFFFFFF}, u"4294967295"},
        {u"%08X", hresult::kFail, int32_t{-2147467259}, u"80004005"},
        {u"%d", hresult::kFail, int32_t{-2147467259}, u"-2147467259"},
        {u"%I64d", hresult::kFail, int32_t{-2147467259}, u"-2147467259"},
        {u"%X", bmapi_status::kUnbound, uint32_t{126}, u"7E"},
        {u"%u", bmapi_status::kNoAdapter, uint32_t{51}, u"51"},
        {u"%d", pthi_result::kNoOutput, uint32_t{0x1003}, u"4099"},
        {u"%x", pthi_result::kUnexpectedLength, uint32_t{0x1000}, u"1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.format) + " " + ToUtf8(c.printed));
        EXPECT_EQ(FormatV(c.format, {&c.value, 1}), c.printed);
        EXPECT_EQ(FormatV(c.format, {&c.code, 1}), c.printed);
    }
    EXPECT_EQ(Format(u"HECIWin::Err(%d/%d)", 17, error::kAccessDenied), u"HECIWin::Err(17/5)");
}

}  // namespace
}  // namespace orbhelm
