// Entry of the headless tests: wxBase initialised, wx assertions recorded.
#include "TestSupport.h"

#include <wx/init.h>

#include <clocale>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer Initializer;
    if (!Initializer.IsOk())
        return 1;
    std::setlocale(LC_ALL, "");
    InstallAssertRecorder();
    return RUN_ALL_TESTS();
}
