/*
 * Runs CollectJsonStrings over whole documents and looks at its two results: the return value,
 * which says whether the text is valid JSON, and the list of string values it fills. Good
 * documents are compared value by value, damaged ones only have to be refused. The nesting tests
 * fix the behaviour on both sides of MAX_JSON_DEPTH.
 */
#include "JsonStrings.h"

#include "TestSupport.h"

#include <string>
#include <vector>

TEST(JsonStrings, CollectsValuesNotKeysInDocumentOrder)
{
    struct CCase
    {
        std::string Text;
        std::vector<std::string> Values;
    };
    const CCase Cases[] = {
        {R"({"creationTime": "2026-08-20", "prefixes": [{"ipv4Prefix": "66.249.64.0/27"},
            {"ipv6Prefix": "2001:4860:4801:10::/64"}]})",
         {"2026-08-20", "66.249.64.0/27", "2001:4860:4801:10::/64"}},
        // OpenAI's combined shape, with null and numbers beside the strings.
        {R"({"gptbot": {"creationTime": "x", "ipv4Prefixes": [{"ipv4Prefix": "a"}],
            "ipv6Prefixes": null, "n": -1.5e+3, "t": true, "f": false}})",
         {"x", "a"}},
        {R"(["1.2.3.4", "5.6.7.8"])", {"1.2.3.4", "5.6.7.8"}},
        {R"("alone")", {"alone"}},
        {"  \r\n{}\n", {}},
        {"[[], {}, [[]], {\"k\": {}}]", {}},
        {R"(["a\"b", "c\\d", "e\/f", "\u0041\u00e9\u20ac", "\ud83d\ude00", "\ud800x"])",
         {"a\"b", "c\\d", "e/f", "A\xC3\xA9\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBDx"}},
        {R"(["\u200b157.55.39.0/24"])",
         {"\xE2\x80\x8B"
          "157.55.39.0/24"}},
    };
    for (const CCase& Case : Cases)
    {
        std::vector<std::string> Values;
        EXPECT_TRUE(CollectJsonStrings(Case.Text, Values)) << Case.Text;
        EXPECT_EQ(Values, Case.Values) << Case.Text;
    }
}

TEST(JsonStrings, RefusesDamagedDocuments)
{
    // The length 6 keeps the zero byte after ["a"] in the text, so a reader that stopped at it
    // would wrongly accept that document.
    const std::string Damaged[] = {
        "",
        "   ",
        "{",
        R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/27"})",
        R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/27"}]}})",
        R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/27"},]})",
        R"({"a" "b"})",
        R"({"a": })",
        R"({a: "b"})",
        R"(["a", ])",
        R"([,"a"])",
        R"(["unterminated])",
        "[\"control\x01char\"]",
        R"(["bad \x escape"])",
        R"(["\u12"])",
        R"([01])",
        R"([1.])",
        R"([.5])",
        R"([1e])",
        R"([tru])",
        R"([nul])",
        R"({"a": "b"} {"c": "d"})",
        "<html><body>Service unavailable</body></html>",
        std::string("[\"a\"]\0", 6),
        std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']'),
    };
    for (const std::string& Text : Damaged)
    {
        std::vector<std::string> Values;
        EXPECT_FALSE(CollectJsonStrings(Text, Values)) << Text;
    }
}

TEST(JsonStrings, DeepButAllowedNestingReads)
{
    // One level less than the limit, as the refused case above has one level more.
    const std::string Text =
        std::string(MAX_JSON_DEPTH - 1, '[') + "\"x\"" + std::string(MAX_JSON_DEPTH - 1, ']');
    std::vector<std::string> Values;
    EXPECT_TRUE(CollectJsonStrings(Text, Values));
    EXPECT_EQ(Values, std::vector<std::string>{"x"});
    // A million brackets are refused without exhausting the stack.
    const std::string Hostile(1000000, '[');
    EXPECT_FALSE(CollectJsonStrings(Hostile, Values));
}
