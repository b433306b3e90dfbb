#include "LogLoad.h"

#include "LogFileSet.h"
#include "LogParser.h"

CLoadResult LoadLogFiles(CLogParser& Parser, const CLoadRequest& Request)
{
    if (Request.FileNames.size() == 1)
        Parser.ParseLogFile(Request.FileNames[0]);
    else
        ParseLogFileSet(Parser, Request.FileNames);
    return Parser.m_LoadResult;
}
