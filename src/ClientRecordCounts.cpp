#include "ClientRecordCounts.h"

size_t CClientRecordCounts::GetClientCount() const
{
    size_t Count = m_Ipv4.size();
    // A filtered copy's table holds only clients of its records, a parse's too; the odd entry
    // without a record is not a client of these records all the same.
    for (const uint64_t Records : m_Ipv6)
        Count += Records != 0;
    return Count;
}
