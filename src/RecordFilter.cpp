/*
 * Finds the records that match a query and returns their indexes in ascending order. Terms about
 * clients are answered once per distinct client and reduced to one byte each; the other terms
 * become steps that test records. The steps are sorted by cost and applied to chunks of records on
 * several threads, each step narrowing the row list that the one before it left. The client index,
 * the method index and the answers about clients are built on first use under a mutex and kept for
 * later runs. A cancelled run returns false, which differs from a finished run without matches.
 */
#include "RecordFilter.h"

#include "ClientFacts.h"
#include "ClientIndex.h"
#include "FoldedSearch.h"
#include "MethodIndex.h"
#include "TextVerdicts.h"

#include <re2/re2.h>
#include <wx/debug.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace
{

// Records per unit of work: small enough that the cancel flag is seen within milliseconds even
// for a regular expression, large enough that handing out units costs nothing.
constexpr size_t CHUNK_RECORDS = 16384;
// Status codes are three digits; larger statuses match no status term.
constexpr size_t STATUS_TABLE_SIZE = 1000;

// The record tests in the order of their cost, cheapest first: numbers in the record, a byte
// per client, the request's first word, word searches, regular expressions.
enum StepKind
{
    // Run sorts by these numeric values, so a new kind belongs at the place its cost gives it.
    STEP_STATUS = 0,
    STEP_TIME,
    STEP_CLIENT,
    STEP_METHOD,
    STEP_WORDS,
    STEP_REGEX,
};

// One test, prepared once and then only read by the threads. Kind decides which of the tables and
// words below is consulted.
struct CStep
{
    StepKind Kind = STEP_STATUS;
    bool bNegated = false;
    bool bRequest = false;
    bool bAgent = false;
    // Points into the query, which must therefore outlive the step. The client step has no term
    // and leaves it null.
    const CQueryTerm* pTerm = nullptr;
    // By status code: whether it matches.
    std::vector<uint8_t> StatusTable;
    // By method number (MethodIndex.h): 1 matches, 0 does not, 2 look at the text.
    std::vector<uint8_t> MethodTable;
    std::vector<CFoldedSearch> Words;
};

// Splits the query in Run. The fields named here must be the ones FindClientVerdicts handles, and
// the ones MakeStep does not.
bool IsClientTerm(const CQueryTerm& Term)
{
    return Term.m_Field == QUERY_IP || Term.m_Field == QUERY_CLIENT_TEXT ||
           Term.m_Field == QUERY_CLIENT_FLAG;
}

CStep MakeStep(const CQueryTerm& Term)
{
    CStep Step;
    Step.pTerm = &Term;
    Step.bNegated = Term.m_bNegated;
    // A plain text term looks at both the request and the user agent, so it sets both flags; a
    // method term sets neither.
    Step.bRequest = Term.m_Field == QUERY_TEXT || Term.m_Field == QUERY_REQUEST;
    Step.bAgent = Term.m_Field == QUERY_TEXT || Term.m_Field == QUERY_AGENT;
    switch (Term.m_Field)
    {
    case QUERY_STATUS:
        Step.Kind = STEP_STATUS;
        Step.StatusTable.assign(STATUS_TABLE_SIZE, 0);
        // Bounds are cut to the table, so a range from 500 to the largest int64 sets just the 500
        // entries 500 to 999 instead of looping on.
        for (const CQueryRange& Range : Term.m_Ranges)
            for (int64_t Code = std::max<int64_t>(Range.m_First, 0);
                 Code <= Range.m_Last && Code < int64_t(STATUS_TABLE_SIZE); ++Code)
                Step.StatusTable[size_t(Code)] = 1;
        // A record without a valid status has 0, which no term names.
        Step.StatusTable[0] = 0;
        break;
    case QUERY_TIME:
        Step.Kind = STEP_TIME;
        break;
    case QUERY_METHOD:
        // The method table stays empty here because method numbers come from the index; Run fills
        // it before any matcher reads it.
        Step.Kind = STEP_METHOD;
        break;
    case QUERY_TEXT:
    case QUERY_REQUEST:
    case QUERY_AGENT:
        Step.Kind = Term.m_bRegex ? STEP_REGEX : STEP_WORDS;
        for (const std::string& Word : Term.m_Texts)
            Step.Words.emplace_back(Word);
        break;
    case QUERY_IP:
    case QUERY_CLIENT_TEXT:
    case QUERY_CLIENT_FLAG:
        wxFAIL_MSG("client terms are answered per client");
        break;
    }
    return Step;
}

// Keeps the rows for which Test is true (false for a negated step), in their order; returns
// how many. Writes behind the reading position without a branch, so that a well-mixed outcome
// costs no mispredictions.
template <typename Test> size_t KeepRows(int32_t* pRows, size_t Count, bool bNegated, Test RowTest)
{
    // With rows 4, 5, 6 and a test true only for 5: 4 is written to slot 0 but not counted, 5
    // overwrites it and is counted, 6 lands in slot 1 uncounted, and the result is the one row 5.
    // Kept never passes Index, so no unread row is overwritten.
    size_t Kept = 0;
    for (size_t Index = 0; Index < Count; ++Index)
    {
        const int32_t Row = pRows[Index];
        pRows[Kept] = Row;
        Kept += size_t(RowTest(Row) != bNegated);
    }
    return Kept;
}

bool MatchesRegex(const re2::RE2& Regex, std::string_view Text)
{
    // An unanchored search: the expression may match anywhere in the text unless it carries its
    // own anchors.
    return re2::RE2::PartialMatch(re2::StringPiece(Text.data(), Text.size()), Regex);
}

// What one thread of a match needs: the steps, its own compiled regular expressions and what
// its tests found in the texts met so far.
class CMatcher
{
public:
    // Either index may be null when no step needs it. Only raw pointers into the indexes are kept,
    // so the caller must hold its shared pointers for as long as the matcher works.
    CMatcher(const CLogItems& Items, const std::vector<CStep>& Steps,
             const std::vector<uint8_t>& ClientVerdicts, const CClientIndex* pIndex,
             const CMethodIndex* pMethods)
        : m_Items(Items), m_Steps(Steps), m_ClientVerdicts(ClientVerdicts),
          m_pClientOfRecord(pIndex ? pIndex->GetClientOfRecord().data() : nullptr),
          m_pMethodOfRecord(pMethods ? pMethods->GetMethodOfRecord().data() : nullptr),
          m_Rows(CHUNK_RECORDS)
    {
        // Every step adds one entry to each of the three vectors, null where it has no use for it,
        // because MatchRange looks them up by the step's position.
        for (const CStep& Step : Steps)
        {
            m_Regexes.push_back(Step.Kind == STEP_REGEX ? CompileQueryRegex(*Step.pTerm) : nullptr);
            const bool bReadsText =
                Step.Kind == STEP_METHOD || Step.Kind == STEP_WORDS || Step.Kind == STEP_REGEX;
            // The method step is named separately since its bRequest is false although it may have
            // to read the request.
            m_RequestVerdicts.push_back(bReadsText && (Step.bRequest || Step.Kind == STEP_METHOD)
                                            ? std::make_unique<CTextVerdicts>(Items.size())
                                            : nullptr);
            m_AgentVerdicts.push_back(bReadsText && Step.bAgent
                                          ? std::make_unique<CTextVerdicts>(Items.size())
                                          : nullptr);
        }
    }

    // The matching records of [Begin, End), appended to Out.
    void MatchRange(size_t Begin, size_t End, std::vector<int32_t>& Out)
    {
        wxASSERT(End - Begin <= m_Rows.size());
        size_t Count = End - Begin;
        // Starts with every record of the range as a candidate; the third chunk, for instance,
        // begins with row 32768. The steps then shrink this list in place.
        std::iota(m_Rows.begin(), m_Rows.begin() + Count, int32_t(Begin));
        // Once no candidate is left, the remaining and costlier steps are skipped.
        for (size_t Index = 0; Index < m_Steps.size() && Count != 0; ++Index)
            Count = Apply(m_Steps[Index], m_Regexes[Index].get(), m_RequestVerdicts[Index].get(),
                          m_AgentVerdicts[Index].get(), Count);
        Out.insert(Out.end(), m_Rows.begin(), m_Rows.begin() + Count);
    }

private:
    // Runs one step over the first Count rows of m_Rows, moves the survivors to the front and
    // returns their number. pRegex is set only for a regex step, and the verdict stores only for
    // the texts the step reads.
    size_t Apply(const CStep& Step, const re2::RE2* pRegex, CTextVerdicts* pRequests,
                 CTextVerdicts* pAgents, size_t Count)
    {
        const CLogItems& Items = m_Items;
        int32_t* pRows = m_Rows.data();
        switch (Step.Kind)
        {
        case STEP_STATUS:
        {
            const uint8_t* pTable = Step.StatusTable.data();
            return KeepRows(pRows, Count, Step.bNegated,
                            [&](int32_t Row)
                            {
                                const uint32_t Status = Items[size_t(Row)].GetStatus();
                                // Status 0 and statuses from 1000 up test false, so a negated
                                // status term keeps those records.
                                return Status < STATUS_TABLE_SIZE && pTable[Status] != 0;
                            });
        }
        case STEP_TIME:
        {
            const std::vector<CQueryRange>& Ranges = Step.pTerm->m_Ranges;
            return KeepRows(pRows, Count, Step.bNegated,
                            [&](int32_t Row)
                            {
                                const int64_t Time = Items[size_t(Row)].m_Time;
                                // A record without a time lies in no range; a negated time term
                                // therefore keeps it. Both ends of a range belong to it.
                                if (Time == 0)
                                    return false;
                                for (const CQueryRange& Range : Ranges)
                                    if (Time >= Range.m_First && Time <= Range.m_Last)
                                        return true;
                                return false;
                            });
        }
        case STEP_CLIENT:
        {
            const uint8_t* pVerdicts = m_ClientVerdicts.data();
            const uint32_t* pClientOf = m_pClientOfRecord;
            // Negation is passed as false because the verdicts already contain it, term by term.
            // The record leads to its client number, and that to the verdict byte.
            return KeepRows(pRows, Count, false,
                            [&](int32_t Row) { return pVerdicts[pClientOf[Row]] != 0; });
        }
        case STEP_METHOD:
        {
            const std::vector<std::string>& Methods = Step.pTerm->m_Texts;
            auto IsMethod = [&Methods](std::string_view Request)
            {
                const std::string_view Method = RequestMethod(Request);
                for (const std::string& Wanted : Methods)
                    if (EqualsFolded(Method, Wanted))
                        return true;
                return false;
            };
            const uint8_t* pTable = Step.MethodTable.data();
            const uint8_t* pMethodOf = m_pMethodOfRecord;
            return KeepRows(pRows, Count, Step.bNegated,
                            [&](int32_t Row)
                            {
                                // For methods the index knows by number, 0 or 1 settles the record
                                // without touching its text. Only the value 2 compares the
                                // request's first word with the wanted names.
                                const uint8_t Known = pTable[pMethodOf[Row]];
                                return Known < 2
                                           ? Known != 0
                                           : pRequests->Get(Items[size_t(Row)].m_Request, IsMethod);
                            });
        }
        case STEP_WORDS:
        {
            // The words of one term are alternatives: one hit is enough. Terms are combined by
            // running one step after another.
            auto HasWord = [&Step](std::string_view Text)
            {
                for (const CFoldedSearch& Word : Step.Words)
                    if (Word.IsIn(Text))
                        return true;
                return false;
            };
            return KeepRows(pRows, Count, Step.bNegated,
                            [&](int32_t Row)
                            {
                                const CLogItem& Item = Items[size_t(Row)];
                                // The user agent is looked at only if the request has no hit. With
                                // a negated term, a hit in either text drops the record.
                                return (pRequests && pRequests->Get(Item.m_Request, HasWord)) ||
                                       (pAgents && pAgents->Get(Item.m_UserAgent, HasWord));
                            });
        }
        case STEP_REGEX:
        {
            auto Matches = [pRegex](std::string_view Text) { return MatchesRegex(*pRegex, Text); };
            return KeepRows(pRows, Count, Step.bNegated,
                            [&](int32_t Row)
                            {
                                const CLogItem& Item = Items[size_t(Row)];
                                return (pRequests && pRequests->Get(Item.m_Request, Matches)) ||
                                       (pAgents && pAgents->Get(Item.m_UserAgent, Matches));
                            });
        }
        }
        // Reached only by a kind without a case; its rows then pass unfiltered.
        wxFAIL_MSG("unknown step");
        return Count;
    }

    const CLogItems& m_Items;
    const std::vector<CStep>& m_Steps;
    const std::vector<uint8_t>& m_ClientVerdicts;
    const uint32_t* m_pClientOfRecord;
    const uint8_t* m_pMethodOfRecord;
    // By step: its regular expression, and what it found in the texts met so far.
    std::vector<std::unique_ptr<re2::RE2>> m_Regexes;
    std::vector<std::unique_ptr<CTextVerdicts>> m_RequestVerdicts;
    std::vector<std::unique_ptr<CTextVerdicts>> m_AgentVerdicts;
    // Working space for one chunk, reused for each range so that matching does not allocate a row
    // list every time.
    std::vector<int32_t> m_Rows;
};

// Whether the client of the key matches one of the term's addresses or blocks.
bool MatchesAddress(const CQueryTerm& Term, uint64_t ClientKey, const CLogItems& Items)
{
    // The key of an IPv4 client holds the address in its low 32 bits, which is all the patterns
    // need.
    if (!IsIpv6ClientKey(ClientKey))
    {
        for (const CAddressPattern& Pattern : Term.m_Addresses)
            if (Pattern.Matches(uint32_t(ClientKey)))
                return true;
        return false;
    }
    // An IPv6 key is a base plus a position in the table of this record vector: base + 3 means
    // entry 3. Such a key has meaning only together with these Items.
    const uint64_t Index = ClientKey - IPV6_CLIENT_KEY_BASE;
    wxASSERT(Index < Items.GetIpv6Clients().size());
    const CIpv6Number& Address = Items.GetIpv6Clients()[size_t(Index)];
    // A client grouped by /64 is the whole network: any address of it names the client.
    const bool bNetwork = Items.IsIpv6Prefix64();
    for (const CAddressPattern& Pattern : Term.m_Addresses)
        if (bNetwork ? Pattern.MatchesIpv6Network64(Address) : Pattern.MatchesIpv6(Address))
            return true;
    return false;
}

// A null flag means the work can't be cancelled. Relaxed order is enough because no other data is
// read on the strength of the flag.
bool IsSet(const std::atomic<bool>* pFlag)
{
    return pFlag && pFlag->load(std::memory_order_relaxed);
}

} // namespace

// Missing arguments are replaced by an empty record vector and by facts built from an empty set,
// so the other methods can dereference both without a check.
CRecordFilter::CRecordFilter(CLogItemsPtr pItems, std::shared_ptr<const CClientFacts> pFacts)
    : m_pItems(pItems ? std::move(pItems) : std::make_shared<CLogItems>()),
      m_pFacts(pFacts ? std::move(pFacts)
                      : std::make_shared<CLogClientFacts>(std::set<uint32_t>(), nullptr))
{
}

CRecordFilter::~CRecordFilter() = default;

// Needed when the facts have changed, since kept answers would otherwise go on being used. The two
// indexes stay because they are built from the records alone.
void CRecordFilter::ForgetClientFacts()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_Flags.clear();
    m_Texts.clear();
}

// Expects m_Mutex to be held and the client index to be built. The result points into m_Flags, so
// it may be used only under that same lock. Null means cancelled.
const std::vector<uint8_t>* CRecordFilter::GetClientFlag(const std::string& Name,
                                                         const std::atomic<bool>* pCancel)
{
    const auto Found = m_Flags.find(Name);
    if (Found != m_Flags.end())
        return &Found->second;
    const std::vector<uint64_t>& Keys = m_pIndex->GetClientKeys();
    std::vector<uint8_t> Flags(Keys.size(), 0);
    for (size_t Client = 0; Client < Keys.size(); ++Client)
    {
        // The facts may be slow to answer: the flag is looked at before every question.
        if (IsSet(pCancel))
            return nullptr;
        Flags[Client] = m_pFacts->HasFlag(Name, Keys[Client], *m_pItems) ? 1 : 0;
    }
    return &m_Flags.emplace(Name, std::move(Flags)).first->second;
}

// Stores each distinct text once and gives every client its number: "DE", "US", "DE" become the
// texts "DE", "US" and the numbers 0, 1, 0. A wanted text is then compared once per distinct text.
// The same lock and index are required as for GetClientFlag.
const CRecordFilter::CClientTexts* CRecordFilter::GetClientTexts(const std::string& Field,
                                                                 const std::atomic<bool>* pCancel)
{
    const auto Found = m_Texts.find(Field);
    if (Found != m_Texts.end())
        return &Found->second;
    const std::vector<uint64_t>& Keys = m_pIndex->GetClientKeys();
    CClientTexts Texts;
    Texts.TextOfClient.assign(Keys.size(), 0);
    std::unordered_map<std::string, uint32_t> Numbers;
    for (size_t Client = 0; Client < Keys.size(); ++Client)
    {
        if (IsSet(pCancel))
            return nullptr;
        std::string Text = m_pFacts->GetText(Field, Keys[Client], *m_pItems);
        // The number offered is the position the text would get. If the text is known, the map
        // ignores it and returns the earlier number. The map copies the text, which leaves the
        // original free to be moved below.
        const auto Entry = Numbers.emplace(Text, uint32_t(Texts.Texts.size()));
        if (Entry.second)
            Texts.Texts.push_back(std::move(Text));
        Texts.TextOfClient[Client] = Entry.first->second;
    }
    return &m_Texts.emplace(Field, std::move(Texts)).first->second;
}

// The caller holds m_Mutex. The new index becomes visible only when complete, so a cancelled build
// leaves the pointer null and the next call starts afresh.
bool CRecordFilter::BuildMethodIndex(const std::atomic<bool>* pCancel)
{
    if (m_pMethods)
        return true;
    auto pNew = std::make_shared<CMethodIndex>();
    if (!pNew->Build(*m_pItems, pCancel))
        return false;
    m_pMethods = std::move(pNew);
    return true;
}

// Must succeed before the client answers are gathered, because both getters dereference m_pIndex.
bool CRecordFilter::BuildClientIndex(const std::atomic<bool>* pCancel)
{
    if (m_pIndex)
        return true;
    auto pNew = std::make_shared<CClientIndex>();
    if (!pNew->Build(*m_pItems, pCancel))
        return false;
    m_pIndex = std::move(pNew);
    return true;
}

// Does the slow one-time work ahead of the first query. If the second build is cancelled, the
// finished client index is kept and the result is still false.
bool CRecordFilter::Prepare(const std::atomic<bool>* pCancel)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return BuildClientIndex(pCancel) && BuildMethodIndex(pCancel);
}

bool CRecordFilter::GetMethodIndex(const std::atomic<bool>* pCancel,
                                   std::shared_ptr<const CMethodIndex>& pMethods)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (!BuildMethodIndex(pCancel))
        return false;
    // Handing out shared ownership lets the matching threads read the index after the lock is
    // gone.
    pMethods = m_pMethods;
    return true;
}

// Answers all client terms together, one byte per client, 1 when every term accepts it. The lock
// is held throughout because the cached answers are used by pointer; the caller receives its own
// verdicts and shares the index.
bool CRecordFilter::FindClientVerdicts(const std::vector<const CQueryTerm*>& Terms,
                                       const std::atomic<bool>* pCancel,
                                       std::shared_ptr<const CClientIndex>& pIndex,
                                       std::vector<uint8_t>& Verdicts)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (!BuildClientIndex(pCancel))
        return false;
    pIndex = m_pIndex;
    const std::vector<uint64_t>& Keys = pIndex->GetClientKeys();
    const size_t ClientCount = Keys.size();
    // Everyone passes at first, and each term can only take clients away.
    Verdicts.assign(ClientCount, 1);
    std::vector<uint8_t> Matches;
    for (const CQueryTerm* pTerm : Terms)
    {
        Matches.assign(ClientCount, 0);
        switch (pTerm->m_Field)
        {
        case QUERY_IP:
            for (size_t Client = 0; Client < ClientCount; ++Client)
                Matches[Client] = MatchesAddress(*pTerm, Keys[Client], *m_pItems) ? 1 : 0;
            break;
        case QUERY_CLIENT_FLAG:
            for (const std::string& Name : pTerm->m_Texts)
            {
                const std::vector<uint8_t>* pFlags = GetClientFlag(Name, pCancel);
                if (pFlags == nullptr)
                    return false;
                // Several flag names in one term are alternatives, hence the OR.
                for (size_t Client = 0; Client < ClientCount; ++Client)
                    Matches[Client] |= (*pFlags)[Client];
            }
            break;
        case QUERY_CLIENT_TEXT:
        {
            const CClientTexts* pTexts = GetClientTexts(pTerm->m_Name, pCancel);
            if (pTexts == nullptr)
                return false;
            std::vector<uint8_t> TextMatches(pTexts->Texts.size(), 0);
            for (size_t Text = 0; Text < pTexts->Texts.size(); ++Text)
                for (const std::string& Wanted : pTerm->m_Texts)
                    if (EqualsFolded(pTexts->Texts[Text], Wanted))
                        TextMatches[Text] = 1;
            // Carries the result for each distinct text over to the clients that have it.
            for (size_t Client = 0; Client < ClientCount; ++Client)
                Matches[Client] = TextMatches[pTexts->TextOfClient[Client]];
            break;
        }
        default:
            wxFAIL_MSG("not a client term");
            break;
        }
        const uint8_t Negated = pTerm->m_bNegated ? 1 : 0;
        // XOR turns the answer round for a negated term: a match of 1 becomes 0 and removes the
        // client. This relies on Matches holding exactly 0 or 1.
        for (size_t Client = 0; Client < ClientCount; ++Client)
            Verdicts[Client] &= Matches[Client] ^ Negated;
    }
    return true;
}

// Returns false when cancelled, with Rows empty, and passes on an exception from any thread. Steps
// keep pointers to the query's terms, so the query must stay unchanged during the call.
bool CRecordFilter::Run(const CRecordQuery& Query, std::vector<int32_t>& Rows,
                        const std::atomic<bool>* pCancel, const CFilterProgress& OnProgress)
{
    Rows.clear();
    const CLogItems& Items = *m_pItems;
    wxASSERT_MSG(Items.size() <= size_t(INT32_MAX), "rows are 32-bit record indexes");
    std::vector<CStep> Steps;
    std::vector<const CQueryTerm*> ClientTerms;
    for (const CQueryTerm& Term : Query.GetTerms())
    {
        if (IsClientTerm(Term))
            ClientTerms.push_back(&Term);
        else
            Steps.push_back(MakeStep(Term));
    }
    std::shared_ptr<const CClientIndex> pIndex;
    std::vector<uint8_t> ClientVerdicts;
    if (!ClientTerms.empty())
    {
        if (!FindClientVerdicts(ClientTerms, pCancel, pIndex, ClientVerdicts))
            return false;
        const bool bNone =
            std::find(ClientVerdicts.begin(), ClientVerdicts.end(), 1) == ClientVerdicts.end();
        // No client passes, so no record can: an empty but complete answer, hence true.
        if (bNone)
            return true;
        // A test that every client passes needs no look at the records.
        if (std::find(ClientVerdicts.begin(), ClientVerdicts.end(), 0) != ClientVerdicts.end())
        {
            CStep Step;
            Step.Kind = STEP_CLIENT;
            Steps.push_back(std::move(Step));
        }
    }
    std::shared_ptr<const CMethodIndex> pMethods;
    for (CStep& Step : Steps)
        if (Step.Kind == STEP_METHOD)
        {
            // Fetched for the first method step and shared by later ones; queries without a method
            // term never ask for it.
            if (!pMethods && !GetMethodIndex(pCancel, pMethods))
                return false;
            const std::vector<std::string>& Methods = pMethods->GetMethods();
            // One entry more than OTHER, so that OTHER itself is a valid position. Known methods
            // that the term doesn't name keep 0.
            Step.MethodTable.assign(size_t(CMethodIndex::OTHER) + 1, 0);
            for (size_t Number = 0; Number < Methods.size(); ++Number)
                for (const std::string& Wanted : Step.pTerm->m_Texts)
                    if (EqualsFolded(Methods[Number], Wanted))
                        Step.MethodTable[Number] = 1;
            // Records under OTHER can have differing methods, so the table can't decide for them
            // and their text has to be read.
            Step.MethodTable[CMethodIndex::OTHER] = 2;
        }
    // Cheap steps thin out the rows before words and expressions are searched. Being stable, the
    // sort leaves steps of equal cost in query order.
    std::stable_sort(Steps.begin(), Steps.end(),
                     [](const CStep& Left, const CStep& Right) { return Left.Kind < Right.Kind; });
    // Either the query has no terms or its client terms accept every client, so all records match.
    if (Steps.empty())
    {
        Rows.resize(Items.size());
        std::iota(Rows.begin(), Rows.end(), 0);
        return true;
    }

    // Units of work are handed out one at a time to whichever thread is free, each keeping its
    // matches apart; joined in order, they give the single-thread result.
    const size_t ChunkCount = (Items.size() + CHUNK_RECORDS - 1) / CHUNK_RECORDS;
    // Sized before the threads start. Each chunk number is handed out once, so each element has a
    // single writer and needs no lock.
    std::vector<std::vector<int32_t>> ChunkRows(ChunkCount);
    std::atomic<size_t> NextChunk(0);
    std::atomic<bool> bStop(false);
    std::mutex ProgressMutex;
    size_t RecordsDone = 0;
    // An exception leaving a thread's function would end the program, so it is caught here and
    // stored in the slot the caller passed.
    auto Work = [&](std::exception_ptr& Error) noexcept
    {
        try
        {
            CMatcher Matcher(Items, Steps, ClientVerdicts, pIndex.get(), pMethods.get());
            for (;;)
            {
                if (bStop.load(std::memory_order_relaxed) || IsSet(pCancel))
                {
                    // Tells the other threads to stop and makes Run return false. This holds even
                    // if the cancel is seen after the last chunk was finished.
                    bStop.store(true);
                    return;
                }
                // The counter runs past ChunkCount at the end, as each thread fetches one number
                // too many to learn that the work is done.
                const size_t Chunk = NextChunk.fetch_add(1);
                if (Chunk >= ChunkCount)
                    return;
                const size_t Begin = Chunk * CHUNK_RECORDS;
                const size_t End = std::min(Items.size(), Begin + CHUNK_RECORDS);
                Matcher.MatchRange(Begin, End, ChunkRows[Chunk]);
                if (OnProgress)
                {
                    // Calls come from any of the threads but one at a time, so the reported count
                    // only grows. A slow callback holds up the other threads here.
                    std::lock_guard<std::mutex> Lock(ProgressMutex);
                    RecordsDone += End - Begin;
                    OnProgress(RecordsDone, Items.size());
                }
            }
        }
        catch (...)
        {
            Error = std::current_exception();
            bStop.store(true);
        }
    };
    // hardware_concurrency may return 0, which is raised to 1. There are never more threads than
    // chunks: 8 processors and 3 chunks give 3 threads.
    unsigned Threads = m_Threads != 0 ? m_Threads : std::thread::hardware_concurrency();
    Threads = unsigned(std::min<size_t>(std::max(Threads, 1u), std::max<size_t>(ChunkCount, 1)));
    // One slot per thread, so no lock is needed; the vector must not be resized while helpers
    // write to it.
    std::vector<std::exception_ptr> Errors(Threads);
    std::vector<std::thread> Helpers;
    for (unsigned Index = 1; Index < Threads; ++Index)
    {
        // Without another thread this one does all the work.
        try
        {
            // Index is copied because the loop goes on changing it while the helper starts. The
            // rest are references to locals, valid until the joins below.
            Helpers.emplace_back([&Work, &Errors, Index] { Work(Errors[Index]); });
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    // The calling thread works as number 0, which is why the helpers start at 1.
    Work(Errors[0]);
    // Only after joining are the errors and chunk results complete and visible to this thread.
    for (std::thread& Helper : Helpers)
        Helper.join();
    // Comes before the test of bStop, since a failure sets that flag too and would otherwise be
    // reported as a cancel.
    for (const std::exception_ptr& Error : Errors)
        if (Error)
            std::rethrow_exception(Error);
    if (bStop.load())
        return false;

    size_t Total = 0;
    for (const std::vector<int32_t>& Part : ChunkRows)
        Total += Part.size();
    Rows.reserve(Total);
    for (std::vector<int32_t>& Part : ChunkRows)
    {
        Rows.insert(Rows.end(), Part.begin(), Part.end());
        // Swapping with an empty vector frees the part's memory at once, which clear would not do,
        // so the total shrinks as Rows is filled.
        std::vector<int32_t>().swap(Part);
    }
    return true;
}
