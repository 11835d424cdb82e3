/*
 * Converts transactions to hex text and back and finds them by id for the multisig rows and panel.
 * Both directions must use the same stream type and version, or text written here could not be
 * read back.
 */
#include "qt/multisigtx.h"

#include "qt/clientmodel.h"
#include "qt/walletmodel.h"
#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/strencodings.h"

#include <exception>

bool LookupMultisigTransaction(WalletModel* model, const uint256& txid, CTransaction& txOut)
{
    if (!model || !model->coreWallet())
        return ClientModel::lookupTransaction(txid, txOut);
    return model->lookupTransaction(txid, txOut);
}

QString EncodeRawTransaction(const CTransaction& tx)
{
    CDataStream ss(SerTypeNetwork, ProtocolVersion);
    ss << tx;
    return QString::fromStdString(EncodeHex(ss.begin(), ss.end()));
}

bool DecodeRawTransaction(const QString& text, CTransaction& txOut)
{
    const std::vector<unsigned char> vch = DecodeHex(text.toStdString());
    CDataStream ss(vch.begin(), vch.end(), SerTypeNetwork, ProtocolVersion);
    try {
        // Throws when the bytes run out. txOut may then be half filled, so callers must not use it
        // after false.
        ss >> txOut;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

QString FormatCoinsSixDecimals(CAmount nValue)
{
    return QString::asprintf("%.6f", static_cast<double>(nValue) / COIN);
}
