// Whether the log's IPv6 clients make records, and whether they are grouped by their /64
// network: the two View entries, remembered in the configuration store.
#pragma once

class CLogParser;
class wxConfigBase;

struct CIpv6ClientOptions
{
    bool bInclude = false;
    bool bPrefix64 = false;

    bool operator==(const CIpv6ClientOptions& Other) const
    {
        return bInclude == Other.bInclude && bPrefix64 == Other.bPrefix64;
    }
    bool operator!=(const CIpv6ClientOptions& Other) const { return !(*this == Other); }
};

// Both off where the store has no value (IPv6 clients are left out by default).
CIpv6ClientOptions ReadIpv6ClientOptions(const wxConfigBase& Config);
void WriteIpv6ClientOptions(wxConfigBase& Config, const CIpv6ClientOptions& Options);
// The options the window starts with, read from the user's store before the toolkit starts (the
// log named on the command line loads meanwhile), under the names the application gives it.
CIpv6ClientOptions ReadStoredIpv6ClientOptions();
// Makes the parses that follow include (and group) IPv6 clients as the options say.
void ApplyIpv6ClientOptions(CLogParser& Parser, const CIpv6ClientOptions& Options);
