/*
 * Turns raw log lines into records of a CLogItems and picks out the clients whose request or user
 * agent holds a bot pattern. Each line goes through two steps: PrepareLine splits it, reads an
 * IPv4 client and hashes the two texts, then FinishLine looks the texts up, classifies the client
 * and appends the record. ParseLine runs both steps at once, while AddLine prepares up to eight
 * lines ahead and FlushLines finishes them in order. Both ways share the text tables, the skip
 * counters and the bot sets. After the last AddLine the caller must call FlushLines, or the lines
 * still in the batch give no records.
 */
#include "LogLineParser.h"

#include "IpAddress.h"

#include <wx/debug.h>

#include <cstring>

namespace
{

// Must equal CLogLineParser::FIELD_COUNT, which sizes CPreparedLine::Tokens: PrepareLine passes
// this value as the capacity of that array, so a larger one would write past its end.
constexpr size_t LOG_FIELD_COUNT = 9;
// Positions count from zero. Fields 1, 2, 6 and 7 must be present for the count to come out right,
// but their contents are not read here.
constexpr size_t FIELD_IP = 0;
constexpr size_t FIELD_DATE = 3;
constexpr size_t FIELD_REQUEST = 4;
constexpr size_t FIELD_STATUS = 5;
constexpr size_t FIELD_USER_AGENT = 8;
// The limit holds for each table on its own. As a table is kept at most half full, 1048576 texts
// need 2097152 slots, about 50 MB at 24 bytes each, besides the texts themselves.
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
        // The search goes on behind the escaped quote. In "a\"b" the quote at 3 is passed over
        // because of the backslash at 2, and the one at 5 ends the field; the backslash stays in
        // the field's text.
        Pos = QuotePos + 1;
    }
    return Length;
}

// Begin must not exceed Length, as the unsigned difference would wrap. When the byte is missing
// the result is Length, so an unclosed bracket takes the rest of the line as its field.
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
        // A run of spaces separates like a single one and makes no empty field. An empty field
        // comes from an empty pair of quotes or brackets, and it is counted.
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
        // Fields beyond Capacity are still counted, so the caller can tell a line with too many
        // from one that fits. With a Capacity of 0 pTokens is not touched and may be null.
        if (Count < Capacity)
            pTokens[Count] = CLogToken{pLine + Begin, End - Begin};
        ++Count;
        // End is at the delimiter, or at Length when none was found; in both cases nothing may be
        // left behind it. Comparing End + 1 covers the two at once.
        if (End + 1 >= Length)
            return Count;
        // Steps over the delimiter whatever it was, so a closing quote or bracket needs no space
        // after it: [a]b gives the two fields a and b.
        Pos = End + 1;
    }
    return Count;
}

// ---- Status ----

bool ReadStatus(const char* pText, size_t Length, uint32_t& Status)
{
    if (pText == nullptr || Length == 0)
        return false;
    uint32_t Value = 0;
    for (size_t Pos = 0; Pos < Length; ++Pos)
    {
        // The subtraction is unsigned, so a character below '0' wraps to a huge value and the one
        // test against 9 refuses it too.
        const uint32_t Digit = uint32_t(static_cast<unsigned char>(pText[Pos])) - '0';
        // Tested before multiplying, so Value cannot overflow. 4294967295 passes, since 429496729
        // may still take a 5; 4294967296 fails at its last digit.
        if (Digit > 9 || Value > 429496729u || (Value == 429496729u && Digit > 5))
            return false;
        Value = Value * 10 + Digit;
    }
    Status = Value;
    return true;
}

std::string_view AsView(const CLogToken& Token)
{
    return std::string_view(Token.pData, Token.Length);
}

// True for a field the tokenizer took out of brackets or quotes. A bracketed IPv6 address is
// the way URLs and some servers write it next to a port; it is no client address.
bool IsDelimited(std::string_view Line, const CLogToken& Token)
{
    // A field at the very start of the line has no byte before it, so the position is compared
    // before that byte is read.
    return Token.pData > Line.data() && (Token.pData[-1] == '[' || Token.pData[-1] == '"');
}

// ---- Dropped clients ----

bool IsHexDigit(char Ch)
{
    return (Ch >= '0' && Ch <= '9') || (Ch >= 'a' && Ch <= 'f') || (Ch >= 'A' && Ch <= 'F');
}

bool IsLetter(char Ch)
{
    return (Ch >= 'a' && Ch <= 'z') || (Ch >= 'A' && Ch <= 'Z');
}

// Hex digits and colons (at least two), an optional embedded IPv4 tail, and optionally the
// brackets and zone suffix some servers log.
bool LooksLikeIpv6(std::string_view Text)
{
    if (Text.size() >= 2 && Text.front() == '[' && Text.back() == ']')
        Text = Text.substr(1, Text.size() - 2);
    // The zone may hold letters that are no hex digits, so it is cut off before the characters are
    // checked: fe80::1%eth0 is judged as fe80::1.
    const size_t Zone = Text.find('%');
    if (Zone != std::string_view::npos)
        Text = Text.substr(0, Zone);
    size_t Colons = 0;
    for (const char Ch : Text)
    {
        if (Ch == ':')
            ++Colons;
        else if (!IsHexDigit(Ch) && Ch != '.')
            return false;
    }
    return Colons >= 2;
}

// Letters, digits, hyphens, underscores and dots, with at least one letter.
bool LooksLikeHostName(std::string_view Text)
{
    bool bLetter = false;
    for (const char Ch : Text)
    {
        if (IsLetter(Ch))
            bLetter = true;
        else if (!(Ch >= '0' && Ch <= '9') && Ch != '-' && Ch != '.' && Ch != '_')
            return false;
    }
    return bLetter;
}

} // namespace

size_t LogSplitStrings(CLogToken* pTokens, size_t Capacity, const char* pLine, size_t Length)
{
    if (pLine == nullptr)
        return 0;
    // A null pTokens turns the call into a pure count. SIZE_MAX as the stop makes it count the
    // whole line, unlike PrepareLine, which stops at the tenth field.
    return SplitFields(pTokens, pTokens ? Capacity : 0, pLine, Length, SIZE_MAX);
}

bool ParseStatus(const char* pText, size_t Length, uint32_t& Status)
{
    return ReadStatus(pText, Length, Status);
}

// Adds up the counters of several parsers. A new reason has to be added here and in GetTotal, or
// totals will miss it.
CSkippedLines& CSkippedLines::operator+=(const CSkippedLines& Other)
{
    WrongFieldCount += Other.WrongFieldCount;
    Ipv6Client += Other.Ipv6Client;
    HostNameClient += Other.HostNameClient;
    OtherClient += Other.OtherClient;
    return *this;
}

// ---- CLogLineParser ----

CLogLineParser::CLogLineParser(CAhoCorasick& BotRequests, CAhoCorasick& BotAgents, CLogItems& Items)
    : m_BotRequests(BotRequests), m_BotAgents(BotAgents), m_Items(Items)
{
}

uint32_t CLogLineParser::CKnownTexts::HashOf(std::string_view Text)
{
    // The length goes into the seed because the last step pads with zero bytes: a text and the
    // same text with a zero byte appended could otherwise hash alike.
    uint64_t Hash = 0x9E3779B97F4A7C15ull ^ Text.size();
    const char* pPos = Text.data();
    size_t Left = Text.size();
    for (; Left >= 8; Left -= 8, pPos += 8)
    {
        uint64_t Word = 0;
        // Copied rather than read through a cast pointer, since a field may start at an address
        // not aligned to eight bytes.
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
    // Folds the upper half into the lower one, because the slot is chosen by the lowest bits of
    // the result.
    return uint32_t(Hash ^ (Hash >> 32));
}

CLogLineParser::CKnownText* CLogLineParser::CKnownTexts::Find(std::string_view Text, uint32_t Hash)
{
    // The number of slots is a power of two (16, then doubled), so the mask does the work of a
    // division: with 16 slots it is 15, and a hash of 35 starts at slot 3.
    const size_t Mask = m_Slots.size() - 1;
    for (size_t Pos = Hash & Mask;; Pos = (Pos + 1) & Mask)
    {
        CKnownText& Slot = m_Slots[Pos];
        // Entries are not removed one by one, so a free slot proves that the text is not further
        // along the probe sequence.
        if (!Slot.bUsed)
            return nullptr;
        // Comparing the hashes first spares most of the text comparisons, but two texts can share
        // a hash, so the texts decide.
        if (Slot.Hash == Hash && Slot.Stored == Text)
            return &Slot;
    }
}

// Does not look for duplicates: Find must have missed first. Stored must view the text store and
// not the log line, as the table keeps the view after the line is gone. With 16 slots the ninth
// text makes the table grow, since 9 * 2 exceeds 16.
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
    // Allocated before anything is changed, so running out of memory here leaves the table as it
    // was.
    std::vector<CKnownText> Old(m_Slots.size() * 2);
    Old.swap(m_Slots);
    m_Count = 0;
    // Each entry is placed anew because the mask has changed. Its hash and search result are
    // carried over, so no text is hashed or searched again. Add cannot grow the table again
    // meanwhile: the old entries fill at most a quarter of the new slots.
    for (const CKnownText& Slot : Old)
        if (Slot.bUsed)
            Add(Slot.Stored, Slot.Hash).Match = Slot.Match;
}

CLogLineParser::CKnownText& CLogLineParser::StoreText(CKnownTexts& Known, std::string_view Text,
                                                      CKnownText& Spare)
{
    return StoreText(Known, Text, CKnownTexts::HashOf(Text), Spare);
}

// The result refers to a table slot or to Spare, so the caller must keep Spare alive as long as it
// uses the result.
CLogLineParser::CKnownText& CLogLineParser::StoreText(CKnownTexts& Known, std::string_view Text,
                                                      uint32_t Hash, CKnownText& Spare)
{
    if (CKnownText* pFound = Known.Find(Text, Hash))
        return *pFound;
    const std::string_view Stored = m_Items.Text().Store(Text);
    // A log of mostly distinct texts must not grow the table without end: past the limit
    // new texts are stored without being remembered.
    if (Known.size() >= MAX_KNOWN_TEXTS)
    {
        // The entry lives for this one line, so a new text that comes again past the limit is
        // stored and searched again.
        Spare = CKnownText{Stored, Hash, -1, false};
        return Spare;
    }
    return Known.Add(Stored, Hash);
}

bool CLogLineParser::Matches(CAhoCorasick& Matcher, CKnownText& Text)
{
    // The result is written back into the entry, so a remembered text is searched once, however
    // many lines repeat it.
    if (Text.Match < 0)
        Text.Match = Matcher.Contains(Text.Stored.data(), Text.Stored.size()) ? 1 : 0;
    return Text.Match != 0;
}

bool CLogLineParser::ParseLine(std::string_view Line)
{
    CPreparedLine Prepared;
    PrepareLine(Line, Prepared);
    return FinishLine(Line, Prepared);
}

void CLogLineParser::AddLine(std::string_view Line)
{
    // Lines over 1024 bytes would fill the buffer too fast and are parsed in place. The batch is
    // flushed first to keep the records in line order.
    if (Line.size() > BATCH_BYTES / 4)
    {
        FlushLines();
        ParseLine(Line);
        return;
    }
    // After the flush the buffer is empty, and the line is at most a quarter of it, so it now
    // fits.
    if (m_BatchUsed + Line.size() > BATCH_BYTES)
        FlushLines();
    char* pCopy = m_BatchBytes + m_BatchUsed;
    // The tokens made below point into this copy, so the caller may reuse its own buffer as soon
    // as AddLine returns.
    std::memcpy(pCopy, Line.data(), Line.size());
    m_BatchUsed += Line.size();
    const std::string_view Copy(pCopy, Line.size());
    m_BatchLines[m_BatchCount] = Copy;
    PrepareLine(Copy, m_Batch[m_BatchCount]);
    // Counted after PrepareLine, so that FlushLines does not meet a line that is only partly
    // prepared.
    if (++m_BatchCount == BATCH_LINES)
        FlushLines();
}

void CLogLineParser::FlushLines()
{
    // Cleared by DropLines at the end. If a parse throws it stays set, which is how
    // FinishLinesAfterError learns where the exception came from.
    m_bFlushing = true;
    // The slots asked for while the lines were prepared have come in by now; their texts are
    // asked for next, all of them before the first is compared.
    for (size_t Index = m_BatchDone; Index < m_BatchCount; ++Index)
        if (m_Batch[Index].bIpv4)
        {
            m_Requests.PrefetchText(m_Batch[Index].RequestHash);
            m_UserAgents.PrefetchText(m_Batch[Index].AgentHash);
        }
    // Counted before it is parsed: a line whose parse throws is not parsed twice.
    while (m_BatchDone < m_BatchCount)
    {
        const size_t Index = m_BatchDone++;
        FinishLine(m_BatchLines[Index], m_Batch[Index]);
    }
    DropLines();
}

void CLogLineParser::FinishLinesAfterError()
{
    // If the third of eight lines threw while being finished, the fourth to eighth are given up
    // here, because their records would follow a gap.
    if (m_bFlushing)
        DropLines();
    else
        FlushLines();
}

void CLogLineParser::DropLines()
{
    // Resetting the counts is enough: the old entries and bytes are overwritten as new lines come
    // in.
    m_BatchCount = 0;
    m_BatchDone = 0;
    m_BatchUsed = 0;
    m_bFlushing = false;
}

void CLogLineParser::PrepareLine(std::string_view Line, CPreparedLine& Prepared)
{
    const uint64_t SplitStart = CRunAccumulator::ReadTicks();
    // A tenth field is enough to drop the line: counting stops there.
    Prepared.Count = SplitFields(Prepared.Tokens, LOG_FIELD_COUNT, Line.data(), Line.size(),
                                 LOG_FIELD_COUNT + 1);
    m_SplitRuns.AddRunSince(SplitStart);
    // Set for every line, because batch entries are reused: when it is false, the hashes may be
    // left over from an earlier line and must not be used.
    Prepared.bIpv4 = Prepared.Count == LOG_FIELD_COUNT &&
                     StrToIpNumber(Prepared.Tokens[FIELD_IP].pData,
                                   Prepared.Tokens[FIELD_IP].Length, Prepared.IpNumber);
    if (!Prepared.bIpv4)
        return;
    Prepared.RequestHash = CKnownTexts::HashOf(AsView(Prepared.Tokens[FIELD_REQUEST]));
    Prepared.AgentHash = CKnownTexts::HashOf(AsView(Prepared.Tokens[FIELD_USER_AGENT]));
    // These are hints and nothing depends on them. If the table grows before the line is finished,
    // Find still starts from the current slots.
    m_Requests.PrefetchSlot(Prepared.RequestHash);
    m_UserAgents.PrefetchSlot(Prepared.AgentHash);
}

bool CLogLineParser::FinishLine(std::string_view Line, const CPreparedLine& Prepared)
{
    const CLogToken* Tokens = Prepared.Tokens;
    uint32_t IpNumber = Prepared.IpNumber;
    if (Prepared.Count != LOG_FIELD_COUNT)
    {
        ++m_SkippedLines.WrongFieldCount;
        return false;
    }
    if (!Prepared.bIpv4)
    {
        CIpv6Number Address;
        const ClientAddressKind Kind =
            m_bIncludeIpv6Clients && !IsDelimited(Line, Tokens[FIELD_IP])
                ? ReadIpv6Client(AsView(Tokens[FIELD_IP]), IpNumber, Address)
                : CLIENT_ADDRESS_NONE;
        // With the /64 option the address is shortened before it reaches the client table and the
        // bot set, so all hosts of one network are one client in both.
        if (Kind == CLIENT_ADDRESS_V6)
            return ParseIpv6ClientLine(Tokens,
                                       m_bIpv6Prefix64 ? GetIpv6Prefix64(Address) : Address);
        // The kind left over is an IPv4-mapped address: ReadIpv6Client has given its number, and
        // the line goes on below like that of an IPv4 client.
        if (Kind == CLIENT_ADDRESS_NONE)
        {
            CountSkippedClient(AsView(Tokens[FIELD_IP]));
            return false;
        }
    }
    // Declared outside the calls because Request and UserAgent may refer to them until the record
    // is added.
    CKnownText SpareAgent;
    CKnownText SpareRequest;
    // A line whose client needed the IPv6 reader has no hashes yet.
    const std::string_view RequestText = AsView(Tokens[FIELD_REQUEST]);
    const std::string_view AgentText = AsView(Tokens[FIELD_USER_AGENT]);
    // Storing the agent below cannot invalidate this reference, although adding to a table may
    // move its slots: requests and agents have separate tables.
    CKnownText& Request = StoreText(
        m_Requests, RequestText,
        Prepared.bIpv4 ? Prepared.RequestHash : CKnownTexts::HashOf(RequestText), SpareRequest);
    CKnownText& UserAgent =
        StoreText(m_UserAgents, AgentText,
                  Prepared.bIpv4 ? Prepared.AgentHash : CKnownTexts::HashOf(AgentText), SpareAgent);
    // The agent is searched only when the request holds no pattern.
    if (m_BotIpNumbers.count(IpNumber) == 0 &&
        (Matches(m_BotRequests, Request) || Matches(m_BotAgents, UserAgent)))
        AddBotIpNumber(IpNumber, Request, UserAgent);
    // Must come after the bot check: FindBotReason takes the current number of records as the
    // index of this one, which holds only until it is appended.
    AddRecord(Tokens, IpNumber, Request, UserAgent, false);
    return true;
}

// Kept apart so that the lines of IPv4 clients, nearly all of them, run as if there were no
// IPv6 clients.
bool CLogLineParser::ParseIpv6ClientLine(const CLogToken* pTokens, const CIpv6Number& Address)
{
    // The record holds this index in place of an IPv4 number, while the bot set below goes by the
    // address.
    const uint32_t Index = m_Items.AddIpv6Client(Address);
    CKnownText SpareAgent;
    CKnownText SpareRequest;
    CKnownText& Request = StoreText(m_Requests, AsView(pTokens[FIELD_REQUEST]), SpareRequest);
    CKnownText& UserAgent = StoreText(m_UserAgents, AsView(pTokens[FIELD_USER_AGENT]), SpareAgent);
    if (m_BotIpv6Clients.count(Address) == 0 &&
        (Matches(m_BotRequests, Request) || Matches(m_BotAgents, UserAgent)))
    {
        m_BotIpv6Clients.insert(Address);
        m_BotIpv6Reasons.emplace_back(Address, FindBotReason(Request, UserAgent));
    }
    AddRecord(pTokens, Index, Request, UserAgent, true);
    return true;
}

void CLogLineParser::AddRecord(const CLogToken* pTokens, uint32_t IpNumber,
                               const CKnownText& Request, const CKnownText& UserAgent,
                               bool bIpv6Client)
{
    const CLogToken& DateToken = pTokens[FIELD_DATE];
    const CLogToken& StatusToken = pTokens[FIELD_STATUS];
    int64_t Time = 0;
    m_TimeParser.Parse(DateToken.pData, DateToken.Length, Time);
    // A status that cannot be read does not drop the line: for a field of - the number stays 0 and
    // the record still shows the text.
    uint32_t Status = 0;
    ReadStatus(StatusToken.pData, StatusToken.Length, Status);
    const std::string_view DateText = AsView(DateToken);
    // The last date is a view into the text store, so it outlives the line it came from. Only the
    // date before is compared: the dates A, B, A are stored three times.
    if (DateText != m_LastDateText)
        m_LastDateText = m_Items.Text().Store(DateText);
    CKnownText SpareStatus;
    CLogItem Item(IpNumber, m_LastDateText, Time,
                  StoreText(m_StatusTexts, AsView(StatusToken), SpareStatus).Stored, Status,
                  UserAgent.Stored, Request.Stored);
    if (bIpv6Client)
        Item.SetIpv6Client(IpNumber);
    m_Items.push_back(Item);
}

// Runs once per bot address, so finding the pattern again costs nothing measurable.
CBotReason CLogLineParser::FindBotReason(const CKnownText& Request,
                                         const CKnownText& UserAgent) const
{
    // Relies on the Match values that Matches has just cached, and is meant for a line where one
    // of the two texts matched.
    CBotReason Reason;
    // The request is searched first, so a match there is the reason.
    Reason.Field = Request.Match > 0 ? BOT_FIELD_REQUEST : BOT_FIELD_USER_AGENT;
    const std::string_view Text =
        Reason.Field == BOT_FIELD_REQUEST ? Request.Stored : UserAgent.Stored;
    CAhoCorasick& Matcher = Reason.Field == BOT_FIELD_REQUEST ? m_BotRequests : m_BotAgents;
    size_t Start = 0;
    uint32_t Length = 0;
    if (Matcher.FindFirst(Text.data(), Text.size(), Start, Length))
        Reason.Pattern.assign(Text.data() + Start, Length);
    else
        wxFAIL_MSG("a bot text holds no pattern");
    Reason.RecordIndex = m_Items.size();
    return Reason;
}

void CLogLineParser::AddBotIpNumber(uint32_t IpNumber, const CKnownText& Request,
                                    const CKnownText& UserAgent)
{
    // The caller has checked that the address is not in the set, so the set and the list of
    // reasons gain one entry each.
    m_BotIpNumbers.insert(IpNumber);
    m_BotReasons.emplace_back(IpNumber, FindBotReason(Request, UserAgent));
}

void CLogLineParser::CountSkippedClient(std::string_view Client)
{
    // The two tests exclude each other, since a host name may hold no colon and an IPv6 address
    // needs two.
    if (LooksLikeIpv6(Client))
        ++m_SkippedLines.Ipv6Client;
    else if (LooksLikeHostName(Client))
        ++m_SkippedLines.HostNameClient;
    else
        ++m_SkippedLines.OtherClient;
}

void CLogLineParser::TakeBotReasons(std::map<uint32_t, CBotReason>& Reasons, uint64_t FirstIndex)
{
    for (std::pair<uint32_t, CBotReason>& Entry : m_BotReasons)
    {
        // From an index within this parser to one in the joined vector: record 5 of a parser whose
        // records start at 1000 becomes 1005.
        Entry.second.RecordIndex += FirstIndex;
        // An entry already there is not replaced, so parsers must be taken in file order for the
        // earliest reason to win.
        Reasons.emplace(Entry.first, std::move(Entry.second));
    }
    m_BotReasons.clear();
}

void CLogLineParser::TakeBotIpNumbers(std::set<uint32_t>& BotIpNumbers)
{
    BotIpNumbers.insert(m_BotIpNumbers.begin(), m_BotIpNumbers.end());
    // An address met again after this is classified afresh and gets another reason, so the sets
    // are best taken once the lines are read.
    m_BotIpNumbers.clear();
}

void CLogLineParser::TakeBotIpv6Clients(std::set<CIpv6Number>& BotIpv6Clients)
{
    BotIpv6Clients.insert(m_BotIpv6Clients.begin(), m_BotIpv6Clients.end());
    m_BotIpv6Clients.clear();
}

// Follows the same rules as TakeBotReasons and needs the same FirstIndex, since both kinds of
// client share one record vector.
void CLogLineParser::TakeBotIpv6Reasons(std::map<CIpv6Number, CBotReason>& Reasons,
                                        uint64_t FirstIndex)
{
    for (std::pair<CIpv6Number, CBotReason>& Entry : m_BotIpv6Reasons)
    {
        Entry.second.RecordIndex += FirstIndex;
        Reasons.emplace(Entry.first, std::move(Entry.second));
    }
    m_BotIpv6Reasons.clear();
}

void CLogLineParser::FlushSplitTimer()
{
    // Without measured runs the named timer is not touched at all.
    if (m_SplitRuns.GetCount() == 0)
        return;
    PROFILING_TIMER(SplitTimer, "LogSplitStrings");
    m_SplitRuns.Flush(SplitTimer);
}
