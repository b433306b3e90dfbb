// The IPv6 choices of the View menu through the configuration store, and what they make the
// parser do.
#include "Ipv6ClientOptions.h"
#include "LogParser.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>

TEST(Ipv6ClientOptions, EveryChoiceComesBackFromTheStore)
{
    CTempDir Dir;
    const wxString Path = wxString(Dir.Path()) + "/config";
    {
        wxFileConfig Empty("test", wxString(), Path, wxString(), wxCONFIG_USE_LOCAL_FILE);
        // No file exists yet, so missing entries must read as the default-constructed options.
        EXPECT_TRUE(ReadIpv6ClientOptions(Empty) == CIpv6ClientOptions());
    }
    // All four combinations go to the same file, so each write must also replace what the last one
    // stored.
    for (const bool bInclude : {false, true})
        for (const bool bPrefix64 : {false, true})
        {
            CIpv6ClientOptions Options;
            Options.bInclude = bInclude;
            Options.bPrefix64 = bPrefix64;
            {
                // The inner block ends this object before the next one opens the file:
                // wxFileConfig saves its changes at the latest when it is destroyed, so the read
                // below comes from disk.
                wxFileConfig Config("test", wxString(), Path, wxString(), wxCONFIG_USE_LOCAL_FILE);
                WriteIpv6ClientOptions(Config, Options);
            }
            wxFileConfig Config("test", wxString(), Path, wxString(), wxCONFIG_USE_LOCAL_FILE);
            EXPECT_TRUE(ReadIpv6ClientOptions(Config) == Options) << bInclude << bPrefix64;

            CLogParser Parser;
            ApplyIpv6ClientOptions(Parser, Options);
            EXPECT_EQ(Parser.GetIncludeIpv6Clients(), bInclude);
            EXPECT_EQ(Parser.GetIpv6Prefix64(), bPrefix64);
        }
}
