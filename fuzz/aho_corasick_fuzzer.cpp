// CAhoCorasick against a plain substring scan: found or not, the first occurrence (smallest end,
// then longest), every occurrence through the callback, a callback that stops, patterns added
// after a search, and a copied matcher.
#include "AhoCorasick.h"
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <set>
#include <utility>

namespace
{

// (start, length) of one occurrence.
using COccurrence = std::pair<size_t, uint32_t>;

// Every occurrence of every distinct non-empty pattern, by end position, the longest first
// among equal ends: the order in which the matcher reports them.
std::vector<COccurrence> AllOccurrences(const std::set<std::string>& Patterns,
                                        std::string_view Text)
{
    std::vector<COccurrence> Result;
    // Tries each pattern at each end position. With "b" and "ab" in the text "ab", end 2 gives (0,
    // 2) and then (1, 1).
    for (size_t End = 1; End <= Text.size(); ++End)
    {
        std::vector<uint32_t> Lengths;
        for (const std::string& Pattern : Patterns)
            if (!Pattern.empty() && Pattern.size() <= End &&
                Text.compare(End - Pattern.size(), Pattern.size(), Pattern) == 0)
                Lengths.push_back(uint32_t(Pattern.size()));
        // Sorting through reverse iterators puts the longest first. Distinct patterns that end at
        // the same place differ in length, so there are no ties.
        std::sort(Lengths.rbegin(), Lengths.rend());
        for (const uint32_t Length : Lengths)
            Result.emplace_back(End - Length, Length);
    }
    return Result;
}

// State behind the matcher's integer user argument: the text to check against, the matches seen so
// far and where to stop.
struct CCollector
{
    std::string_view Text;
    std::vector<COccurrence> Seen;
    // The call (counted from 1) that returns false; 0 = never.
    size_t StopAt = 0;
};

bool Collect(uintptr_t UserData, size_t Start, const char* pMatch, uint32_t Length)
{
    CCollector& Collector = *reinterpret_cast<CCollector*>(UserData);
    // Shows that the matcher passes a pointer into the caller's own text and that it agrees with
    // the reported start.
    FUZZ_CHECK(pMatch == Collector.Text.data() + Start, "match pointer is not text + start");
    FUZZ_CHECK(Start + Length <= Collector.Text.size(), "match runs past the text");
    Collector.Seen.emplace_back(Start, Length);
    // The size is at least 1 after the insertion, so a StopAt of 0 lets the search run to the end.
    return Collector.Seen.size() != Collector.StopAt;
}

// Runs three searches over the same text, without a callback, with one that goes on and with one
// that stops, and holds each against the plain scan. Any difference aborts through FUZZ_CHECK.
void CheckMatcher(CAhoCorasick& Matcher, const std::set<std::string>& Patterns,
                  std::string_view Text, size_t StopAt)
{
    const std::vector<COccurrence> Expected = AllOccurrences(Patterns, Text);
    // A marker that can't be a real length, as TakePattern gives at most 24 bytes. It reveals a
    // search that writes Length without returning a match.
    const uint32_t Unchanged = 0xABCDu;
    uint32_t Length = Unchanged;
    const uint32_t Start = Matcher.Search(Length, Text.data(), uint32_t(Text.size()));
    if (Expected.empty())
    {
        FUZZ_CHECK(Start == CAhoCorasick::NO_MATCH && Length == Unchanged,
                   "a match reported in " + Escaped(Text));
        FUZZ_CHECK(!Matcher.Contains(Text.data(), Text.size()), "Contains disagrees");
    }
    else
    {
        // The list is ordered by end and then by falling length, so its front is the match
        // expected from a search without a callback.
        FUZZ_CHECK(Start == Expected.front().first && Length == Expected.front().second,
                   "first match " + std::to_string(Start) + "/" + std::to_string(Length) +
                       ", expected " + std::to_string(Expected.front().first) + "/" +
                       std::to_string(Expected.front().second) + " in " + Escaped(Text));
        FUZZ_CHECK(Matcher.Contains(Text.data(), Text.size()), "Contains disagrees");
    }

    CCollector All{Text, {}, 0};
    Length = Unchanged;
    const uint32_t AllResult = Matcher.Search(Length, Text.data(), uint32_t(Text.size()), Collect,
                                              reinterpret_cast<uintptr_t>(&All));
    FUZZ_CHECK(AllResult == CAhoCorasick::NO_MATCH && Length == Unchanged,
               "a callback that goes on still gave a result");
    // Comparing the whole lists also catches a wrong order or an occurrence reported twice.
    FUZZ_CHECK(All.Seen == Expected, "callback saw " + std::to_string(All.Seen.size()) +
                                         " occurrences, expected " +
                                         std::to_string(Expected.size()));

    // The modulo below needs at least one occurrence.
    if (Expected.empty())
        return;
    // Brings any StopAt into 1 to the number of occurrences: 7 with three occurrences gives 7 % 3
    // + 1 = 2, so the second one, Expected[1], must be the result.
    CCollector Stopping{Text, {}, StopAt % Expected.size() + 1};
    const COccurrence& Stop = Expected[Stopping.StopAt - 1];
    const uint32_t StopResult = Matcher.Search(Length, Text.data(), uint32_t(Text.size()), Collect,
                                               reinterpret_cast<uintptr_t>(&Stopping));
    // Length still held the marker before this search, so a match here proves that the stopped
    // search wrote it.
    FUZZ_CHECK(StopResult == Stop.first && Length == Stop.second,
               "the stopping callback's occurrence is not the result");
}

// The result may be empty. In the small alphabet the low two bits of each byte choose a letter
// from a to d: 'a' (0x61) becomes 'b'.
std::string TakePattern(FuzzedDataProvider& Provider, bool bSmallAlphabet)
{
    std::string Pattern = Provider.ConsumeRandomLengthString(24);
    if (bSmallAlphabet)
        for (char& Ch : Pattern)
            Ch = char('a' + (static_cast<unsigned char>(Ch) & 3));
    return Pattern;
}

} // namespace

// Builds one matcher from the input and checks it after the first patterns, after the later ones
// and as a copy. The order of the Consume calls fixes what each input byte means, so changing it
// gives saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
    InitFuzzEnvironment();
    FuzzedDataProvider Provider(pData, Size);
    // Four letters make dense tries whose nodes switch to the table form.
    const bool bSmallAlphabet = Provider.ConsumeBool();
    const size_t FirstCount = Provider.ConsumeIntegralInRange<size_t>(0, 24);
    const size_t LaterCount = Provider.ConsumeIntegralInRange<size_t>(0, 8);
    const size_t StopAt = Provider.ConsumeIntegral<uint8_t>();
    std::set<std::string> Patterns;
    CAhoCorasick Matcher;
    for (size_t Index = 0; Index < FirstCount; ++Index)
    {
        const std::string Pattern = TakePattern(Provider, bSmallAlphabet);
        // The set merges duplicates while the matcher is given each one, so adding a pattern twice
        // must not report it twice. Empty patterns reach the matcher too and must not match.
        Patterns.insert(Pattern);
        Matcher.AddPattern(Pattern.data(), uint32_t(Pattern.size()));
    }
    // Drawn before the text, which takes all bytes that are left.
    std::vector<std::string> Later;
    for (size_t Index = 0; Index < LaterCount; ++Index)
        Later.push_back(TakePattern(Provider, bSmallAlphabet));
    std::string Text = Provider.ConsumeRemainingBytesAsString();
    // The text is folded to the same four letters as the patterns; otherwise few of them would
    // occur in it.
    if (bSmallAlphabet)
        for (char& Ch : Text)
            Ch = char('a' + (static_cast<unsigned char>(Ch) & 3));

    CheckMatcher(Matcher, Patterns, Text, StopAt);
    // Patterns added after a search must take part in the next one.
    for (const std::string& Pattern : Later)
    {
        Patterns.insert(Pattern);
        Matcher.AddPattern(Pattern.data(), uint32_t(Pattern.size()));
    }
    CheckMatcher(Matcher, Patterns, Text, StopAt);
    CAhoCorasick Copy = Matcher;
    // Replacing the original before the copy is searched exposes a copy that still depends on the
    // original's storage.
    Matcher = CAhoCorasick();
    // The changed StopAt moves the stop to the next occurrence, wrapping to the first, whenever
    // there is more than one.
    CheckMatcher(Copy, Patterns, Text, StopAt + 1);
    return 0;
}
