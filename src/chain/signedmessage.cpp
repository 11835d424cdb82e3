/*
 * Feeds the fixed prefix and then the message through one hashing stream.
 */
#include "chain/signedmessage.h"

#include "crypto/hashingstream.h"

const std::string strSignedMessagePrefix = "Pelmora Signed Message:\n";

uint256 SignedMessageHash(const std::string& strMessage)
{
    CHashingStream ss(SerTypeHash, 0);
    ss << strSignedMessagePrefix << strMessage;
    return ss.GetHash();
}
