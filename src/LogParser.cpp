#include "LogParser.h"

#include "DisplayText.h"
#include "IpAddress.h"
#include "LineReader.h"
#include "ProfilingTimer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr size_t LOG_FIELD_COUNT = 9;
constexpr size_t FIELD_IP = 0;
constexpr size_t FIELD_DATE = 3;
constexpr size_t FIELD_REQUEST = 4;
constexpr size_t FIELD_STATUS = 5;
constexpr size_t FIELD_USER_AGENT = 8;
constexpr size_t MAX_KNOWN_TEXTS = size_t(1) << 20;

// ---- Tokenizer ----

// The end of a quoted field: the first quote not preceded by a backslash, or the line's end.
size_t FindClosingQuote(const char* pLine, size_t Begin, size_t Length)
{
    size_t Pos = Begin;
    while (Pos < Length)
    {
        const void* pQuote = std::memchr(pLine + Pos, '"', Length - Pos);
        if (pQuote == nullptr)
            return Length;
        const size_t QuotePos = size_t(static_cast<const char*>(pQuote) - pLine);
        // The byte before the first candidate is the opening quote, never a backslash.
        if (pLine[QuotePos - 1] != '\\')
            return QuotePos;
        Pos = QuotePos + 1;
    }
    return Length;
}

size_t FindByte(const char* pLine, size_t Begin, size_t Length, char Byte)
{
    const void* pFound = std::memchr(pLine + Begin, Byte, Length - Begin);
    return pFound ? size_t(static_cast<const char*>(pFound) - pLine) : Length;
}

// Splits like LogSplitStrings, but gives up counting once StopAfter fields are found.
size_t SplitFields(CLogToken* pTokens, size_t Capacity, const char* pLine, size_t Length,
                   size_t StopAfter)
{
    size_t Count = 0;
    size_t Pos = 0;
    while (Count < StopAfter)
    {
        while (Pos < Length && pLine[Pos] == ' ')
            ++Pos;
        if (Pos >= Length)
            return Count;
        size_t Begin = Pos;
        size_t End = 0;
        const char First = pLine[Pos];
        if (First == '"' || First == '[')
        {
            // A lone quote or bracket at the end of the line opens no field.
            if (Pos + 1 == Length)
                return Count;
            Begin = Pos + 1;
            End = First == '"' ? FindClosingQuote(pLine, Begin, Length)
                               : FindByte(pLine, Begin, Length, ']');
        }
        else
            End = FindByte(pLine, Begin, Length, ' ');
        if (Count < Capacity)
            pTokens[Count] = CLogToken{pLine + Begin, End - Begin};
        ++Count;
        if (End + 1 >= Length)
            return Count;
        Pos = End + 1;
    }
    return Count;
}

// ---- Time stamps ----

struct CLogTimeFields
{
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

bool ReadDigits(const char* pText, int Count, int& Value)
{
    int Result = 0;
    for (int Index = 0; Index < Count; ++Index)
    {
        const unsigned Digit = unsigned(static_cast<unsigned char>(pText[Index])) - '0';
        if (Digit > 9)
            return false;
        Result = Result * 10 + int(Digit);
    }
    Value = Result;
    return true;
}

// The three bytes of a month name as one number, for comparing all three at once.
constexpr uint32_t MonthKey(const char* pName)
{
    return uint32_t(static_cast<unsigned char>(pName[0])) |
           uint32_t(static_cast<unsigned char>(pName[1])) << 8 |
           uint32_t(static_cast<unsigned char>(pName[2])) << 16;
}

int ReadMonth(const char* pText)
{
    static constexpr uint32_t MONTHS[12] = {MonthKey("Jan"), MonthKey("Feb"), MonthKey("Mar"),
                                            MonthKey("Apr"), MonthKey("May"), MonthKey("Jun"),
                                            MonthKey("Jul"), MonthKey("Aug"), MonthKey("Sep"),
                                            MonthKey("Oct"), MonthKey("Nov"), MonthKey("Dec")};
    const uint32_t Key = MonthKey(pText);
    for (int Month = 0; Month < 12; ++Month)
        if (MONTHS[Month] == Key)
            return Month + 1;
    return 0;
}

// Checks the fixed layout "dd/Mon/yyyy:hh:mm:ss " and the ranges; the zone offset is not read.
bool ReadLogTimeFields(const char* pText, size_t Length, CLogTimeFields& Fields)
{
    if (pText == nullptr || Length < 21 || pText[2] != '/' || pText[6] != '/' || pText[11] != ':' ||
        pText[14] != ':' || pText[17] != ':' || pText[20] != ' ')
        return false;
    CLogTimeFields Result;
    Result.Month = ReadMonth(pText + 3);
    if (!ReadDigits(pText, 2, Result.Day) || Result.Day < 1 || Result.Day > 31 ||
        Result.Month == 0 || !ReadDigits(pText + 7, 4, Result.Year) || Result.Year < 1970 ||
        !ReadDigits(pText + 12, 2, Result.Hour) || Result.Hour > 23 ||
        !ReadDigits(pText + 15, 2, Result.Minute) || Result.Minute > 60 ||
        !ReadDigits(pText + 18, 2, Result.Second) || Result.Second > 60)
        return false;
    Fields = Result;
    return true;
}

// mktime of the fields with the given daylight-saving flag; false unless the result is an
// instant whose local time has that flag.
bool LocalTimeWithFlag(const CLogTimeFields& Fields, int bDaylightSaving, time_t& Result)
{
    struct tm Calendar;
    std::memset(&Calendar, 0, sizeof(Calendar));
    Calendar.tm_sec = Fields.Second;
    Calendar.tm_min = Fields.Minute;
    Calendar.tm_hour = Fields.Hour;
    Calendar.tm_mday = Fields.Day;
    Calendar.tm_mon = Fields.Month - 1;
    Calendar.tm_year = Fields.Year - 1900;
    Calendar.tm_isdst = bDaylightSaving;
    Result = std::mktime(&Calendar);
    return Result != time_t(-1) && (Calendar.tm_isdst > 0) == (bDaylightSaving > 0);
}

// The library decides whether daylight-saving time applies, so that a summer time stamp means
// the wall-clock time written in it. Left to itself, mktime resolves a wall-clock time that
// occurs twice (the hour repeated when the clocks go back) or never (the hour skipped) by its
// previous call, which would make a record's time depend on the lines before it and on which
// thread parsed it. Here the answer depends on the time stamp alone: a repeated time is its
// first occurrence, a skipped one is read as standard time.
bool LocalTimeToEpoch(const CLogTimeFields& Fields, int64_t& Time)
{
    time_t Standard = 0;
    time_t Summer = 0;
    const bool bStandard = LocalTimeWithFlag(Fields, 0, Standard);
    const bool bSummer = LocalTimeWithFlag(Fields, 1, Summer);
    time_t Result = Standard;
    if (bStandard && bSummer)
        Result = std::min(Standard, Summer);
    else if (bSummer)
        Result = Summer;
    if (Result == time_t(-1))
        return false;
    Time = int64_t(Result);
    return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date; a day past the month's end simply counts
// on into the next month, as mktime does.
int64_t DaysFromCivil(int64_t Year, int Month, int Day)
{
    Year -= Month <= 2;
    const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
    const int64_t YearOfEra = Year - Era * 400;
    const int64_t DayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
    const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + DayOfEra - 719468;
}

// Local wall-clock seconds minus UTC seconds at the instant Time.
bool UtcOffsetAt(int64_t Time, int64_t& Offset)
{
    const time_t Instant = time_t(Time);
    struct tm Local;
    if (localtime_r(&Instant, &Local) == nullptr)
        return false;
    const int64_t Wall =
        DaysFromCivil(int64_t(Local.tm_year) + 1900, Local.tm_mon + 1, Local.tm_mday) * 86400 +
        Local.tm_hour * 3600 + Local.tm_min * 60 + Local.tm_sec;
    Offset = Wall - Time;
    return true;
}

// Real zones lie within 15 hours of UTC.
constexpr int64_t MAX_UTC_OFFSET = 15 * 3600;

// Finds the time_t of wall time WallStart if the zone's offset is one and the same at every
// instant that any wall time of [WallStart, WallStart + WallLength] could denote. Then each of
// those wall times exists exactly once, and mktime gives WallStart + n - Offset for WallStart + n
// whatever it guesses first. Offsets are sampled hourly: no zone changes its offset twice within
// an hour.
bool FindStableBase(int64_t WallStart, int64_t WallLength, int64_t& Base)
{
    int64_t Guess = 0;
    int64_t Offset = 0;
    if (!UtcOffsetAt(WallStart, Guess) || !UtcOffsetAt(WallStart - Guess, Offset) ||
        Offset > MAX_UTC_OFFSET || Offset < -MAX_UTC_OFFSET)
        return false;
    const int64_t First = WallStart - MAX_UTC_OFFSET;
    const int64_t Last = WallStart + WallLength + MAX_UTC_OFFSET;
    for (int64_t Instant = First;; Instant = std::min(Instant + 3600, Last))
    {
        int64_t Sample = 0;
        if (!UtcOffsetAt(Instant, Sample) || Sample != Offset)
            return false;
        if (Instant == Last)
            break;
    }
    Base = WallStart - Offset;
    return true;
}

// ---- Status ----

bool ReadStatus(const char* pText, size_t Length, uint32_t& Status)
{
    if (pText == nullptr || Length == 0)
        return false;
    uint32_t Value = 0;
    for (size_t Pos = 0; Pos < Length; ++Pos)
    {
        const uint32_t Digit = uint32_t(static_cast<unsigned char>(pText[Pos])) - '0';
        if (Digit > 9 || Value > 429496729u || (Value == 429496729u && Digit > 5))
            return false;
        Value = Value * 10 + Digit;
    }
    Status = Value;
    return true;
}

// ---- Pattern files ----

void LoadPatterns(const wchar_t* pFileName, CAhoCorasick& Matcher)
{
    CStreamLineReader Reader(pFileName);
    if (!Reader.IsOpen())
        return;
    std::string_view Line;
    while (Reader.ReadLine(Line))
        if (!Line.empty() && Line.size() <= UINT32_MAX)
            Matcher.AddPattern(Line.data(), uint32_t(Line.size()));
}

std::string_view AsView(const CLogToken& Token)
{
    return std::string_view(Token.pData, Token.Length);
}

// Sizes the record vector for the whole file from the share of it read so far, so that it
// neither grows by copying nor keeps much unused room.
constexpr size_t RESERVE_SAMPLE_LINES = 4096;
void ReserveForFile(CLogItems& Items, uint64_t FileSize, uint64_t BytesRead)
{
    if (BytesRead == 0 || FileSize <= BytesRead)
        return;
    // No accepted line is shorter than about 30 bytes.
    const double Estimate = std::min(double(Items.size()) * double(FileSize) / double(BytesRead),
                                     double(FileSize) / 30);
    Items.reserve(CapReservation(uint64_t(Estimate * 1.02) + 256, sizeof(CLogItem)));
}

} // namespace

size_t LogSplitStrings(CLogToken* pTokens, size_t Capacity, const char* pLine, size_t Length)
{
    if (pLine == nullptr)
        return 0;
    return SplitFields(pTokens, pTokens ? Capacity : 0, pLine, Length, SIZE_MAX);
}

bool ParseLogTime(const char* pText, size_t Length, int64_t& Time)
{
    CLogTimeFields Fields;
    return ReadLogTimeFields(pText, Length, Fields) && LocalTimeToEpoch(Fields, Time);
}

bool ParseStatus(const char* pText, size_t Length, uint32_t& Status)
{
    return ReadStatus(pText, Length, Status);
}

wxString FormatLogItemTime(const CLogItem& Item)
{
    if (Item.m_Time == 0)
        return ToDisplayText(Item.m_DateText);
    // The C library's formatting, as wxDateTime::Format uses it for times in the 32-bit range;
    // outside it (before 1970 UTC or from 2038 on) wxDateTime formats by itself and shows
    // some years wrongly (2100 as "0").
    const time_t Time = time_t(Item.m_Time);
    struct tm Local;
    wchar_t Buffer[128];
    if (localtime_r(&Time, &Local) == nullptr ||
        std::wcsftime(Buffer, sizeof(Buffer) / sizeof(Buffer[0]), L"%x %X", &Local) == 0)
        return ToDisplayText(Item.m_DateText);
    return wxString(Buffer);
}

// ---- CLogTimeParser ----

CLogTimeParser::CLogTimeParser()
{
    // localtime_r need not look at TZ again by itself.
    tzset();
}

const CLogTimeParser::CWallSpan& CLogTimeParser::GetDay(int64_t DayNumber)
{
    CWallSpan& Span = m_Days[size_t(DayNumber) % DAY_SLOTS];
    if (Span.Key != DayNumber)
    {
        Span.Key = DayNumber;
        // Hour 23, minute 60 and second 60 reach 00:01:00 of the next day.
        Span.bStable = FindStableBase(DayNumber * 86400, 86400 + 60, Span.Base);
    }
    return Span;
}

const CLogTimeParser::CWallSpan& CLogTimeParser::GetHour(int64_t HourNumber)
{
    CWallSpan& Span = m_Hours[size_t(HourNumber) % HOUR_SLOTS];
    if (Span.Key != HourNumber)
    {
        Span.Key = HourNumber;
        Span.bStable = FindStableBase(HourNumber * 3600, 3600 + 60, Span.Base);
    }
    return Span;
}

bool CLogTimeParser::Parse(const char* pText, size_t Length, int64_t& Time)
{
    CLogTimeFields Fields;
    if (!ReadLogTimeFields(pText, Length, Fields))
        return false;
    const int64_t DayNumber = DaysFromCivil(Fields.Year, Fields.Month, Fields.Day);
    const int64_t MinuteSecond = int64_t(Fields.Minute) * 60 + Fields.Second;
    int64_t Result = 0;
    const CWallSpan& Day = GetDay(DayNumber);
    if (Day.bStable)
        Result = Day.Base + int64_t(Fields.Hour) * 3600 + MinuteSecond;
    else
    {
        // Near an offset change only the hours clear of it are counted; the rest asks mktime.
        const CWallSpan& Hour = GetHour(DayNumber * 24 + Fields.Hour);
        if (!Hour.bStable)
            return LocalTimeToEpoch(Fields, Time);
        Result = Hour.Base + MinuteSecond;
    }
    if (Result == -1)
        return false;
    Time = Result;
    return true;
}

// ---- CLogLineParser ----

CLogLineParser::CLogLineParser(CAhoCorasick& BotRequests, CAhoCorasick& BotAgents, CLogItems& Items)
    : m_BotRequests(BotRequests), m_BotAgents(BotAgents), m_Items(Items)
{
}

uint32_t CLogLineParser::CKnownTexts::HashOf(std::string_view Text)
{
    uint64_t Hash = 0x9E3779B97F4A7C15ull ^ Text.size();
    const char* pPos = Text.data();
    size_t Left = Text.size();
    for (; Left >= 8; Left -= 8, pPos += 8)
    {
        uint64_t Word = 0;
        std::memcpy(&Word, pPos, 8);
        Hash = (Hash ^ Word) * 0xBF58476D1CE4E5B9ull;
        Hash ^= Hash >> 31;
    }
    if (Left > 0)
    {
        uint64_t Word = 0;
        std::memcpy(&Word, pPos, Left);
        Hash = (Hash ^ Word) * 0x94D049BB133111EBull;
    }
    return uint32_t(Hash ^ (Hash >> 32));
}

CLogLineParser::CKnownText* CLogLineParser::CKnownTexts::Find(std::string_view Text, uint32_t Hash)
{
    const size_t Mask = m_Slots.size() - 1;
    for (size_t Pos = Hash & Mask;; Pos = (Pos + 1) & Mask)
    {
        CKnownText& Slot = m_Slots[Pos];
        if (!Slot.bUsed)
            return nullptr;
        if (Slot.Hash == Hash && Slot.Stored == Text)
            return &Slot;
    }
}

CLogLineParser::CKnownText& CLogLineParser::CKnownTexts::Add(std::string_view Stored, uint32_t Hash)
{
    // At most half full, so that probes stay short and always end at a free slot.
    if ((m_Count + 1) * 2 > m_Slots.size())
        Grow();
    const size_t Mask = m_Slots.size() - 1;
    size_t Pos = Hash & Mask;
    while (m_Slots[Pos].bUsed)
        Pos = (Pos + 1) & Mask;
    m_Slots[Pos] = CKnownText{Stored, Hash, -1, true};
    ++m_Count;
    return m_Slots[Pos];
}

void CLogLineParser::CKnownTexts::Grow()
{
    std::vector<CKnownText> Old(m_Slots.size() * 2);
    Old.swap(m_Slots);
    m_Count = 0;
    for (const CKnownText& Slot : Old)
        if (Slot.bUsed)
            Add(Slot.Stored, Slot.Hash).Match = Slot.Match;
}

CLogLineParser::CKnownText& CLogLineParser::StoreText(CKnownTexts& Known, std::string_view Text,
                                                      CKnownText& Spare)
{
    const uint32_t Hash = CKnownTexts::HashOf(Text);
    if (CKnownText* pFound = Known.Find(Text, Hash))
        return *pFound;
    const std::string_view Stored = m_Items.Text().Store(Text);
    // A log of mostly distinct texts must not grow the table without end: past the limit
    // new texts are stored without being remembered.
    if (Known.size() >= MAX_KNOWN_TEXTS)
    {
        Spare = CKnownText{Stored, Hash, -1, false};
        return Spare;
    }
    return Known.Add(Stored, Hash);
}

bool CLogLineParser::Matches(CAhoCorasick& Matcher, CKnownText& Text)
{
    if (Text.Match < 0)
        Text.Match = Matcher.Contains(Text.Stored.data(), Text.Stored.size()) ? 1 : 0;
    return Text.Match != 0;
}

bool CLogLineParser::ParseLine(std::string_view Line)
{
    CLogToken Tokens[LOG_FIELD_COUNT];
    const uint64_t SplitStart = CRunAccumulator::ReadTicks();
    // A tenth field is enough to drop the line: counting stops there.
    const size_t Count =
        SplitFields(Tokens, LOG_FIELD_COUNT, Line.data(), Line.size(), LOG_FIELD_COUNT + 1);
    m_SplitRuns.AddRunSince(SplitStart);

    uint32_t IpNumber = 0;
    if (Count != LOG_FIELD_COUNT ||
        !StrToIpNumber(Tokens[FIELD_IP].pData, Tokens[FIELD_IP].Length, IpNumber))
        return false;
    CKnownText SpareAgent;
    CKnownText SpareStatus;
    CKnownText SpareRequest;
    CKnownText& Request = StoreText(m_Requests, AsView(Tokens[FIELD_REQUEST]), SpareRequest);
    CKnownText& UserAgent = StoreText(m_UserAgents, AsView(Tokens[FIELD_USER_AGENT]), SpareAgent);
    // The agent is searched only when the request holds no pattern.
    if (m_BotIpNumbers.count(IpNumber) == 0 &&
        (Matches(m_BotRequests, Request) || Matches(m_BotAgents, UserAgent)))
        m_BotIpNumbers.insert(IpNumber);

    const CLogToken& DateToken = Tokens[FIELD_DATE];
    const CLogToken& StatusToken = Tokens[FIELD_STATUS];
    int64_t Time = 0;
    m_TimeParser.Parse(DateToken.pData, DateToken.Length, Time);
    uint32_t Status = 0;
    ReadStatus(StatusToken.pData, StatusToken.Length, Status);
    const std::string_view DateText = AsView(DateToken);
    if (DateText != m_LastDateText)
        m_LastDateText = m_Items.Text().Store(DateText);
    m_Items.push_back(CLogItem(IpNumber, m_LastDateText, Time,
                               StoreText(m_StatusTexts, AsView(StatusToken), SpareStatus).Stored,
                               Status, UserAgent.Stored, Request.Stored));
    return true;
}

void CLogLineParser::TakeBotIpNumbers(std::set<uint32_t>& BotIpNumbers)
{
    BotIpNumbers.insert(m_BotIpNumbers.begin(), m_BotIpNumbers.end());
    m_BotIpNumbers.clear();
}

void CLogLineParser::FlushSplitTimer()
{
    if (m_SplitRuns.GetCount() == 0)
        return;
    PROFILING_TIMER(SplitTimer, "LogSplitStrings");
    m_SplitRuns.Flush(SplitTimer);
}

// ---- CLogParser ----

CLogParser::CLogParser() : m_LogItems(std::make_shared<CLogItems>())
{
    LoadBotAgents();
    LoadBotRequests();
}

void CLogParser::LoadBotAgents()
{
    LoadPatterns(L"BotAgents.txt", m_BotAgents);
}

void CLogParser::LoadBotRequests()
{
    LoadPatterns(L"BotRequests.txt", m_BotRequests);
}

bool CLogParser::IsBot(std::string_view Request, std::string_view UserAgent)
{
    return m_BotRequests.Contains(Request.data(), Request.size()) ||
           m_BotAgents.Contains(UserAgent.data(), UserAgent.size());
}

unsigned CLogParser::GetThreadCount(uint64_t FileSize) const
{
    const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
    const uint64_t Wanted = m_ParseThreads != 0 ? m_ParseThreads : Cores;
    return unsigned(std::max<uint64_t>(1, std::min(Wanted, FileSize / m_MinBytesPerThread)));
}

namespace
{
// Parses the lines of one run of the file into Items, reserving room for the records of
// ReserveForBytes of the file: the first run's vector receives all the others in the end.
void ParseRange(CMappedLineReader& Reader, CLogLineParser& LineParser, CLogItems& Items,
                uint64_t ReserveForBytes)
{
    std::string_view Line;
    uint64_t BytesRead = 0;
    size_t LinesRead = 0;
    while (Reader.ReadLine(Line))
    {
        LineParser.ParseLine(Line);
        BytesRead += Line.size() + 1;
        if (++LinesRead == RESERVE_SAMPLE_LINES)
            ReserveForFile(Items, ReserveForBytes, BytesRead);
    }
}
} // namespace

// The file is cut into one run of whole lines per thread; each thread fills a record vector of
// its own, and the vectors are joined in file order. The records, their order and the bot set
// are those of a single pass over the file.
size_t CLogParser::ParseLogFile(const wxString& FileName)
{
    m_BotIpNumbers.clear();
    // Other holders keep the previous records; this parse fills a vector of its own.
    m_LogItems = std::make_shared<CLogItems>();
    CMappedLineReader Whole(FileName.ToStdWstring());
    if (!Whole.IsOpen())
        return 0;
    PROFILING_TIMER(ParseTimer, "ParseLogFile");
    ParseTimer.Start();
    // Searching only reads the automaton once it is built.
    m_BotRequests.Build();
    m_BotAgents.Build();
    const uint64_t FileSize = Whole.GetSize();
    const unsigned ThreadCount = GetThreadCount(FileSize);
    std::vector<CLogItems> LaterRuns(ThreadCount - 1);
    std::vector<std::unique_ptr<CLogLineParser>> LineParsers;
    std::vector<std::unique_ptr<CMappedLineReader>> Readers;
    for (unsigned Run = 0; Run < ThreadCount; ++Run)
    {
        CLogItems& Items = Run == 0 ? *m_LogItems : LaterRuns[Run - 1];
        LineParsers.push_back(std::make_unique<CLogLineParser>(m_BotRequests, m_BotAgents, Items));
        Readers.push_back(std::make_unique<CMappedLineReader>(Whole, FileSize * Run / ThreadCount,
                                                              FileSize * (Run + 1) / ThreadCount));
    }
    std::vector<std::thread> Threads;
    for (unsigned Run = 1; Run < ThreadCount; ++Run)
        Threads.emplace_back(ParseRange, std::ref(*Readers[Run]), std::ref(*LineParsers[Run]),
                             std::ref(LaterRuns[Run - 1]), FileSize / ThreadCount + 1);
    ParseRange(*Readers[0], *LineParsers[0], *m_LogItems, FileSize);
    for (std::thread& Thread : Threads)
        Thread.join();
    // A file cut short while it was read ends in the first run that found its end early: the
    // runs after it may have read their bytes before the cut, but the file no longer has them.
    // Dropping them keeps the records a gapless beginning of the file, as one pass gives.
    unsigned KeptRuns = 1;
    while (KeptRuns < ThreadCount && !Readers[KeptRuns - 1]->WasCutShort())
        ++KeptRuns;
    for (unsigned Run = 0; Run < ThreadCount; ++Run)
    {
        if (Run > 0 && Run < KeptRuns)
            m_LogItems->Append(std::move(LaterRuns[Run - 1]));
        std::set<uint32_t> RunBots;
        LineParsers[Run]->TakeBotIpNumbers(Run < KeptRuns ? m_BotIpNumbers : RunBots);
        LineParsers[Run]->FlushSplitTimer();
    }
    ParseTimer.Stop();
    return m_LogItems->size();
}
