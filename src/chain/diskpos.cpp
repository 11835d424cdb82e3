/*
 * Formats a transaction's disk position as text, giving null its own word.
 */
#include "chain/diskpos.h"

#include "util/format.h"

std::string CDiskTxPos::ToString() const
{
    if (IsNull()) {
        return "null";
    }
    return FormatString("(nFile=%u, nBlockPos=%u, nTxPos=%u)", nFile, nBlockPos, nTxPos);
}
