#include "Ipv6ClientOptions.h"

#include "LogParser.h"

#include <wx/app.h>
#include <wx/config.h>

#include <memory>

namespace
{
const char* const INCLUDE_KEY = "/View/IncludeIpv6Clients";
const char* const PREFIX64_KEY = "/View/GroupIpv6ClientsBy64";
} // namespace

CIpv6ClientOptions ReadIpv6ClientOptions(const wxConfigBase& Config)
{
    CIpv6ClientOptions Options;
    Options.bInclude = Config.ReadBool(INCLUDE_KEY, false);
    Options.bPrefix64 = Config.ReadBool(PREFIX64_KEY, false);
    return Options;
}

void WriteIpv6ClientOptions(wxConfigBase& Config, const CIpv6ClientOptions& Options)
{
    Config.Write(INCLUDE_KEY, Options.bInclude);
    Config.Write(PREFIX64_KEY, Options.bPrefix64);
    Config.Flush();
}

CIpv6ClientOptions ReadStoredIpv6ClientOptions()
{
    // The store finds its file through the paths helper, which needs an application object for
    // its traits; a console one starts no toolkit and needs no display.
    std::unique_ptr<wxAppConsole> pApp;
    if (wxApp::GetInstance() == nullptr)
    {
        pApp = std::make_unique<wxAppConsole>();
        wxApp::SetInstance(pApp.get());
    }
    CIpv6ClientOptions Options;
    {
        // The names the application object gives the store before the frame reads it.
        wxConfig Config("Sentrova", "Pellworth");
        Options = ReadIpv6ClientOptions(Config);
    }
    if (pApp)
        wxApp::SetInstance(nullptr);
    return Options;
}

void ApplyIpv6ClientOptions(CLogParser& Parser, const CIpv6ClientOptions& Options)
{
    Parser.SetIncludeIpv6Clients(Options.bInclude);
    Parser.SetIpv6Prefix64(Options.bPrefix64);
}
