#include "FilterChoices.h"

#include "AddressPattern.h"
#include "IpAddress.h"
#include "IpToCountryDb.h"
#include "LogItems.h"
#include "RecordQuery.h"
#include "Utf8.h"

#include <re2/re2.h>

#include <functional>

namespace
{
// True when every byte sequence is UTF-8 and no character is a control character: the text
// field of the filter bar shows and keeps such a value as it is.
bool IsPlainText(std::string_view Value)
{
    const auto* pBytes = reinterpret_cast<const unsigned char*>(Value.data());
    size_t Pos = 0;
    while (Pos < Value.size())
    {
        uint32_t CodePoint = 0;
        const size_t Length = DecodeUtf8Sequence(pBytes + Pos, Value.size() - Pos, CodePoint);
        if (Length == 0 || IsControlCodePoint(CodePoint))
            return false;
        Pos += Length;
    }
    return true;
}

std::string AsciiLower(std::string_view Text)
{
    std::string Result(Text);
    for (char& Ch : Result)
        if (Ch >= 'A' && Ch <= 'Z')
            Ch = char(Ch - 'A' + 'a');
    return Result;
}

// Texts shorter than this ("-", "/", "ab") turn up inside many others, where the substring
// that request: and agent: look for would find them too; they get an anchored regular
// expression that finds the text alone.
constexpr size_t SHORTEST_SUBSTRING = 4;

bool IsTextField(std::string_view Field)
{
    return Field == "request" || Field == "agent";
}

// "^" Value "$" with every special character escaped; a regular expression of a query holds no
// blank, so a blank is written \x20.
std::string ExactRegex(std::string_view Value)
{
    const std::string Quoted = RE2::QuoteMeta(re2::StringPiece(Value.data(), Value.size()));
    std::string Regex = "^";
    for (size_t Pos = 0; Pos < Quoted.size(); ++Pos)
    {
        if (Quoted[Pos] == '\\' && Pos + 1 < Quoted.size() && Quoted[Pos + 1] == ' ')
        {
            Regex += "\\x20";
            ++Pos;
        }
        else
            Regex += Quoted[Pos];
    }
    return Regex + "$";
}

// The query reads Term back as one term of the field with the single value Value.
bool ReadsBackAs(const std::string& Term, std::string_view Field, std::string_view Value,
                 const std::string& Regex)
{
    CRecordQuery Query;
    CQueryError Error;
    if (!Query.Parse(Term, Error) || Query.GetTerms().size() != 1)
        return false;
    const CQueryTerm& Read = Query.GetTerms().front();
    if (Read.m_bNegated || Read.m_bRegex != !Regex.empty())
        return false;
    if (Read.m_bRegex)
        return !Read.m_bIgnoreCase && Read.m_Regex == Regex;
    if (Read.m_Field == QUERY_STATUS)
        return Read.m_Ranges.size() == 1;
    // The address or network exactly, not another block it would be read as.
    if (Read.m_Field == QUERY_IP)
        return Read.m_Addresses.size() == 1 && FormatAddressPattern(Read.m_Addresses[0]) == Value;
    // country:none stands for the records without a country.
    const std::string Wanted = Field == "country" && Value == "none" ? "" : AsciiLower(Value);
    return Read.m_Texts.size() == 1 && Read.m_Texts.front() == Wanted;
}
} // namespace

bool AddFilterChoice(std::vector<CFilterChoice>& Choices, std::string_view What,
                     std::string_view Field, std::string_view Value)
{
    if (Value.empty() || !IsPlainText(Value))
        return false;
    const std::string Regex =
        IsTextField(Field) && Value.size() < SHORTEST_SUBSTRING ? ExactRegex(Value) : std::string();
    // An address is written bare: an IPv6 one holds colons, which other values are quoted for.
    const std::string Written = Regex.empty()
                                    ? (Field == "ip" ? std::string(Value) : QuoteQueryValue(Value))
                                    : "/" + Regex + "/";
    std::string Term = std::string(Field) + ":" + Written;
    if (!ReadsBackAs(Term, Field, Value, Regex))
        return false;
    Choices.push_back({std::string(What), std::move(Term)});
    return true;
}

namespace
{
bool HasCountries(const CIpToCountryDb* pCountries)
{
    return pCountries && pCountries->IsSorted() && pCountries->GetCount() != 0;
}

void AddCountryChoice(std::vector<CFilterChoice>& Choices, const std::string& Country)
{
    AddFilterChoice(Choices, "country", "country", Country.empty() ? "none" : Country);
}

void AddCountryChoice(std::vector<CFilterChoice>& Choices, uint32_t IpNumber,
                      const CIpToCountryDb* pCountries)
{
    if (HasCountries(pCountries))
        AddCountryChoice(Choices, pCountries->GetCountry(IpNumber));
}

// The client of a key of *pItems' records, and its country after what comes between (Between),
// for either family.
void AddClientChoices(std::vector<CFilterChoice>& Choices, uint64_t ClientKey,
                      const CLogItems* pItems, const CIpToCountryDb* pCountries,
                      const std::function<void()>& Between)
{
    if (!IsIpv6ClientKey(ClientKey))
    {
        AddFilterChoice(Choices, "client", "ip", IpNumberToStr(uint32_t(ClientKey)));
        Between();
        AddCountryChoice(Choices, uint32_t(ClientKey), pCountries);
        return;
    }
    // Without its vector an IPv6 client is not known.
    const uint64_t Index = ClientKey - IPV6_CLIENT_KEY_BASE;
    const bool bKnown = pItems && Index < pItems->GetIpv6Clients().size();
    wxASSERT_MSG(bKnown || !pItems, "a client key of other records");
    if (bKnown)
        AddFilterChoice(Choices, "client", "ip", pItems->FormatClientKey(ClientKey));
    Between();
    // Without IPv6 ranges every IPv6 client would be country:none.
    if (bKnown && HasCountries(pCountries) && pCountries->GetIpv6Count() != 0)
        AddCountryChoice(Choices, pCountries->GetCountry(pItems->GetIpv6Clients()[size_t(Index)]));
}

std::vector<CFilterChoice> RecordChoices(const CLogItem& Item, const CLogItems* pItems,
                                         const CIpToCountryDb* pCountries)
{
    std::vector<CFilterChoice> Choices;
    AddClientChoices(Choices, GetClientKey(Item), pItems, pCountries,
                     [&]
                     {
                         // A status term matches the number, so "0404" or "2OO" would offer
                         // records they are not.
                         if (Item.GetStatus() >= 100 && Item.GetStatus() <= 999 &&
                             Item.m_StatusText == std::to_string(Item.GetStatus()))
                             AddFilterChoice(Choices, "status", "status", Item.m_StatusText);
                     });
    AddFilterChoice(Choices, "request", "request", Item.m_Request);
    AddFilterChoice(Choices, "user agent", "agent", Item.m_UserAgent);
    return Choices;
}
} // namespace

std::vector<CFilterChoice> GetClientFilterChoices(uint32_t IpNumber,
                                                  const CIpToCountryDb* pCountries)
{
    std::vector<CFilterChoice> Choices;
    AddFilterChoice(Choices, "client", "ip", IpNumberToStr(IpNumber));
    AddCountryChoice(Choices, IpNumber, pCountries);
    return Choices;
}

std::vector<CFilterChoice> GetClientFilterChoices(const CLogItem& Item, const CLogItems& Items,
                                                  const CIpToCountryDb* pCountries)
{
    return GetClientFilterChoices(GetClientKey(Item), Items, pCountries);
}

std::vector<CFilterChoice> GetClientFilterChoices(uint64_t ClientKey, const CLogItems& Items,
                                                  const CIpToCountryDb* pCountries)
{
    std::vector<CFilterChoice> Choices;
    AddClientChoices(Choices, ClientKey, &Items, pCountries, [] {});
    return Choices;
}

std::vector<CFilterChoice> GetRecordFilterChoices(const CLogItem& Item,
                                                  const CIpToCountryDb* pCountries)
{
    return RecordChoices(Item, nullptr, pCountries);
}

std::vector<CFilterChoice> GetRecordFilterChoices(const CLogItem& Item, const CLogItems& Items,
                                                  const CIpToCountryDb* pCountries)
{
    return RecordChoices(Item, &Items, pCountries);
}
