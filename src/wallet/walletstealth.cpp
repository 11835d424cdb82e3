// The wallet's stealth part. Its addresses: making, adding and relabelling them, and completing
// at unlock the keys of payments that arrived while the wallet was locked. Payments to them:
// found in any transaction with their narrations; a peer decides how many markers and outputs a
// transaction has, so each (marker, owned address) secret is computed once and the markers
// scanned are capped. Paying a stealth address: a fresh ephemeral key gives the payee's one-time
// key and the narration's cipher key; the payment and its marker go out in a random order, and
// the transaction is built and committed as any other.
#include "wallet/walletstealth.h"

#include "chain/base58check.h"
#include "key/crypter.h"
#include "script/standard.h"
#include "util/amount.h"
#include "util/format.h"
#include "util/logging.h"
#include "util/random.h"
#include "util/strencodings.h"
#include "util/uisignals.h"
#include "wallet/stealthaddress.h"
#include "wallet/stealthpayment.h"
#include "wallet/walletsettings.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string KeyAddressText(const CKeyID& keyId)
{
    return CBase58Address(CTxDestination(keyId)).ToString();
}

// Whether the point has the length its first byte calls for and lies on the curve.
bool IsWellFormedPoint(const EcPointBytes& vch)
{
    if (vch.empty())
        return false;
    // Zero stands for an unknown first byte. A first byte of 2 calls for 33 bytes, so 65 bytes
    // starting with 2 fail, as do 33 bytes starting with 4; the curve is tested only once the
    // length fits.
    size_t nWant = 0;
    if (vch[0] == 2 || vch[0] == 3)
        nWant = 33;
    else if (vch[0] == 4 || vch[0] == 6 || vch[0] == 7)
        nWant = 65;
    return nWant != 0 && vch.size() == nWant && CPubKey(vch).IsOnCurve();
}

// One owned address tried against one marker: its shared secret and one-time key, computed on
// first need and then compared with every output.
struct MarkerTrial
{
    explicit MarkerTrial(const CStealthAddress* psxIn) : psx(psxIn) {}

    // Points into the wallet's address set, so a trial must not outlive the hold on cs_wallet
    // under which it was made.
    const CStealthAddress* psx;
    // Says that the computation was tried, while fValid says that it gave a usable key. The two
    // are separate so that a failure is remembered too.
    bool fComputed = false;
    bool fValid = false;
    // Kept after the match as well: it yields the one-time spend secret and is the key to the
    // encrypted narration.
    CEcSecret sharedSecret;
    EcPointBytes vchOneTime;
    CKeyID keyId;
};

// The key ids the outputs pay, read once for all markers of a transaction.
std::vector<std::optional<CKeyID>> OutputKeyIds(const CTransaction& tx)
{
    // One slot per output, in the same order, so index j means the same output in both lists. A
    // slot stays empty when the output does not pay a key id.
    std::vector<std::optional<CKeyID>> vOutputKeys(tx.vout.size());
    for (size_t j = 0; j < tx.vout.size(); j++) {
        CTxDestination dest;
        if (ExtractScriptDestination(tx.vout[j].scriptPubKey, dest) && boost::get<CKeyID>(&dest))
            vOutputKeys[j] = boost::get<CKeyID>(dest);
    }
    return vOutputKeys;
}

// A plain narration ("np", then OP_RETURN and the text) names the output before it.
void ReadPlainNarration(const CScript& script, CScript::const_iterator pc, size_t i,
                        const uint256& hashTx, WalletValueMap& mapNarr)
{
    // The position pc arrives just behind the "np" push and is a copy, so reading on does not move
    // the caller's.
    ScriptOpcode opcode;
    std::vector<unsigned char> vchText;
    if (script.ReadNextOp(pc, opcode) && opcode == OP_RETURN &&
        script.ReadNextOp(pc, opcode, vchText) && !vchText.empty()) {
        // The name is the index of the output before the marker: a marker in output 2 writes its
        // text under "n_1".
        mapNarr["n_" + std::to_string(static_cast<int>(i) - 1)] =
            std::string(vchText.begin(), vchText.end());
    } else {
        StealthPrint(
            "Warning: FindStealthTransactions() tx: %s, Could not extract "
            "plaintext narration.\n",
            hashTx.GetHexString());
    }
}

// The trial's shared secret and one-time key, on its first use; fValid tells whether the key is
// a point at all.
void ComputeTrial(MarkerTrial& trial, const std::vector<unsigned char>& vchEphemeral)
{
    if (trial.fComputed)
        return;
    // Set before the work, so an address whose computation fails is not tried again for the
    // remaining outputs.
    trial.fComputed = true;
    const CStealthAddress& sx = *trial.psx;
    CEcSecret scanSecret;
    if (!ToEcSecret(sx.scan_privkey, scanSecret) ||
        StealthSecret(scanSecret, vchEphemeral, sx.spend_pubkey, trial.sharedSecret,
                      trial.vchOneTime) != 0) {
        StealthPrint("StealthSecret failed.\n");
        return;
    }
    trial.fValid = IsWellFormedPoint(trial.vchOneTime);
    if (trial.fValid)
        trial.keyId = CPubKey(trial.vchOneTime).GetKeyId();
}

// A locked wallet keeps the one-time key without its secret, with what unlocking needs to
// derive it later; false when the key cannot be added.
bool AddLockedStealthKey(CWallet& wallet, const MarkerTrial& trial,
                         const std::vector<unsigned char>& vchEphemeral)
    EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    const CStealthAddress& sx = *trial.psx;
    StealthDebugPrint("Wallet is locked, adding key without secret.\n");
    // The empty secret is the sign of a placeholder: CompleteStealthKeys looks for exactly these
    // entries. Holding the public key already lets the locked wallet recognise the output as its
    // own.
    if (!wallet.AddEncryptedKey(CPubKey(trial.vchOneTime), std::vector<unsigned char>())) {
        StealthPrint("AddKey failed.\n");
        return false;
    }
    (void)wallet.SetAddressLabel(CTxDestination(trial.keyId), sx.Encoded());
    // The ephemeral key is what the secret is derived from, and the scan public key is how the
    // address is found again at unlock.
    const CStealthKeyInfo info(CPubKey(vchEphemeral), CPubKey(sx.scan_pubkey));
    if (wallet.fFileBacked) {
        CWalletDB walletdb(wallet.strWalletFile, "r+");
        // A failed write is only logged. The info still goes into the map in memory, which is
        // where CompleteStealthKeys reads it.
        if (!walletdb.StoreStealthKeyInfo(trial.keyId, info))
            StealthPrint("WriteStealthKeyMeta failed for %s\n", KeyAddressText(trial.keyId));
    }
    wallet.mapStealthKeyMeta[trial.keyId] = info;
    wallet.nStealthTxFound++;
    return true;
}

// An open wallet derives the one-time secret from the spend key and adds the key; false when
// the secret cannot be made or does not open the output found.
bool AddSpendableStealthKey(CWallet& wallet, const MarkerTrial& trial)
    EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    const CStealthAddress& sx = *trial.psx;
    CEcSecret spendSecret, secret;
    // An address without a spend secret of the plain length cannot yield a key. The output then
    // counts as not matched, and the search moves on.
    if (sx.spend_privkey.size() != CEcSecret::SIZE || !ToEcSecret(sx.spend_privkey, spendSecret))
        return false;
    // Starts from the shared secret the trial already holds, so the scan key and the ephemeral key
    // are not needed a second time.
    if (StealthSharedToSecretSpend(trial.sharedSecret, spendSecret, secret) != 0) {
        StealthPrint("StealthSharedToSecretSpend() failed.\n");
        return false;
    }
    EcPointBytes vchPub;
    if (SecretToPublicKey(secret, vchPub) != 0) {
        StealthPrint("SecretToPublicKey() failed.\n");
        return false;
    }
    CSecretKey key;
    bool fSet = false;
    // An exception here would end the scan of the whole transaction; caught, it costs just this
    // match.
    try {
        fSet = key.SetSecret(secret.begin(), secret.end(), true);
    } catch (const std::exception& e) {
        StealthPrint("ckey.SetSecret() threw: %s.\n", e.what());
        return false;
    }
    // When the secret was not accepted, an empty public key takes its place, so the validity test
    // below covers both failures.
    const CPubKey pubkey = fSet ? key.GetPubKey() : CPubKey();
    if (!pubkey.IsValid()) {
        StealthPrint("cpkT is invalid.\n");
        return false;
    }
    if (!key.IsValid()) {
        StealthPrint("Reconstructed key is invalid.\n");
        return false;
    }
    // The secret must open the very output found, or the coin could not be spent.
    if (pubkey != CPubKey(trial.vchOneTime)) {
        StealthPrint("Error: Generated secret does not match.\n");
        return false;
    }
    StealthDebugPrint("Adding key %s.\n", KeyAddressText(trial.keyId));
    if (!wallet.AddKeyWithPubKey(key, pubkey)) {
        StealthPrint("AddKey failed.\n");
        return false;
    }
    (void)wallet.SetAddressLabel(CTxDestination(trial.keyId), sx.Encoded());
    wallet.nStealthTxFound++;
    return true;
}

// The encrypted narration after the marker's ephemeral key, if any, for output j; false when it
// is there but does not decrypt.
bool ReadCryptedNarration(const CScript& script, CScript::const_iterator pc,
                          const MarkerTrial& trial, const std::vector<unsigned char>& vchEphemeral,
                          size_t j, WalletValueMap& mapNarr)
{
    // Having no narration is a normal case and returns true, so the payment is still accepted.
    // False is kept for a narration that is present but cannot be read.
    ScriptOpcode opcode;
    std::vector<unsigned char> vchCrypted;
    if (!script.ReadNextOp(pc, opcode) || opcode != OP_RETURN ||
        !script.ReadNextOp(pc, opcode, vchCrypted) || vchCrypted.empty())
        return true;
    CNarrationCrypter crypter;
    std::vector<unsigned char> vchPlain;
    // The cipher is set up from the shared secret and the marker's ephemeral key. The payee can
    // compute the first from the second, so nothing more has to travel with the payment.
    if (!crypter.SetKey(trial.sharedSecret.begin(), vchEphemeral.data()) ||
        !crypter.Decrypt(vchCrypted.data(), static_cast<uint32_t>(vchCrypted.size()), vchPlain)) {
        StealthPrint("Decrypt narration failed.\n");
        return false;
    }
    // Here the name is the index of the paid output itself, unlike a plain narration, which names
    // the output before its marker.
    mapNarr["n_" + std::to_string(j)] = std::string(vchPlain.begin(), vchPlain.end());
    return true;
}

}  // namespace

// Makes the two key pairs of a new address, one for scanning and one for spending, and fills
// sxAddr. Nothing is stored yet: AddStealthAddress puts the address into the wallet and the file.
bool CWalletStealth::NewStealthAddress(std::string& sError, const std::string& sLabel,
                                       CStealthAddress& sxAddr) const
{
    CEcSecret scanSecret, spendSecret;
    EcPointBytes scanPubKey, spendPubKey;
    // The chain stops at the first step that fails, and its text in sError doubles as the failure
    // flag below. The caller must therefore pass sError in empty, or the call fails even when the
    // keys were made.
    if (GenerateRandomSecret(scanSecret) != 0 || GenerateRandomSecret(spendSecret) != 0)
        sError = "GenerateRandomSecret failed.";
    else if (SecretToPublicKey(scanSecret, scanPubKey) != 0)
        sError = "Could not get scan public key.";
    else if (SecretToPublicKey(spendSecret, spendPubKey) != 0)
        sError = "Could not get spend public key.";
    if (!sError.empty()) {
        StealthPrint("Error CWallet::NewStealthAddress - %s\n", sError);
        return false;
    }
    StealthDebugPrint("getnewstealthaddress: scan_pubkey %s\nspend_pubkey %s\n",
                      EncodeHex(scanPubKey.data(), scanPubKey.data() + scanPubKey.size()),
                      EncodeHex(spendPubKey.data(), spendPubKey.data() + spendPubKey.size()));
    // The address is filled in only after the steps above have succeeded, so a failed call leaves
    // the caller's object as it was.
    sxAddr.label = sLabel;
    sxAddr.scan_pubkey = scanPubKey;
    sxAddr.spend_pubkey = spendPubKey;
    sxAddr.scan_privkey.assign(scanSecret.begin(), scanSecret.end());
    sxAddr.spend_privkey.assign(spendSecret.begin(), spendSecret.end());
    return true;
}

// Stores an address the wallet owns or one it merely pays to. In an encrypted wallet the caller's
// object comes back with the spend key encrypted, since that same object is written to the file.
bool CWalletStealth::AddStealthAddress(CStealthAddress& sxAddr)
{
    LOCK(wallet.cs_wallet);
    // One record per scan key: a second copy, owned or not, would overwrite the first on disk.
    if (wallet.stealthAddresses.count(sxAddr)) {
        StealthPrint("Error: CWallet::AddStealthAddress %s is already held.\n", sxAddr.Encoded());
        return false;
    }
    // The set takes its copy before the encryption below, so memory keeps the spend key in the
    // form that deriving one-time keys needs. The failure paths below erase this entry again.
    const auto itNew = wallet.stealthAddresses.insert(sxAddr).first;
    // Holding the scan secret is what makes an address the wallet's own; one without it is just an
    // address to pay.
    const bool fOwned = sxAddr.scan_privkey.size() == CEcSecret::SIZE;
    if (fOwned && wallet.IsEncrypted()) {
        SecureByteVector vMasterKey;
        {
            LOCK(wallet.cs_KeyStore);
            vMasterKey = wallet.vchMasterKey;
        }
        // An empty master key means the wallet is locked. The spend key could not be encrypted for
        // the file, so the address is refused and taken out again.
        if (vMasterKey.empty()) {
            StealthPrint("Error: CWallet::AddStealthAddress wallet must be unlocked.\n");
            wallet.stealthAddresses.erase(itNew);
            return false;
        }
        std::vector<unsigned char> vchCrypted;
        // The length is tested first because the copy takes a fixed number of bytes from the start
        // of the key; a shorter one counts as a failed encryption.
        const bool fEncrypted =
            sxAddr.spend_privkey.size() >= CEcSecret::SIZE &&
            EncryptSecretWithMasterKey(
                vMasterKey,
                SecureByteVector(sxAddr.spend_privkey.begin(),
                                 sxAddr.spend_privkey.begin() + CEcSecret::SIZE),
                StealthSecretIv(sxAddr), vchCrypted);
        if (!fEncrypted) {
            StealthPrint("Error: Failed encrypting stealth key %s\n", sxAddr.Encoded());
            wallet.stealthAddresses.erase(itNew);
            return false;
        }
        // Just the spend key is replaced. The scan key stays readable, which lets a locked wallet
        // go on finding payments.
        sxAddr.spend_privkey.assign(vchCrypted.begin(), vchCrypted.end());
    }
    if (wallet.fFileBacked) {
        CWalletDB walletdb(wallet.strWalletFile, "r+");
        // Memory follows the file: an address that is not stored would vanish at the restart.
        if (!walletdb.StoreStealthAddress(sxAddr)) {
            wallet.stealthAddresses.erase(itNew);
            return false;
        }
    }
    wallet.NotifyAddressBookChanged(&wallet, CTxDestination(sxAddr), sxAddr.label, fOwned, CT_NEW);
    return true;
}

// Relabels an address or, if asked to, adds one that is not held. Such an addition has no secrets,
// since the encoded text is its one source, so the wallet can pay it but not scan for it.
bool CWalletStealth::UpdateStealthAddress(const std::string& addr, const std::string& label,
                                          bool addIfNotExist)
{
    StealthDebugPrint("UpdateStealthAddress %s\n", addr);
    CStealthAddress sxAddr;
    if (!sxAddr.SetEncoded(addr))
        return false;

    LOCK(wallet.cs_wallet);
    auto it = wallet.stealthAddresses.find(sxAddr);
    ChangeType nMode = CT_UPDATED;
    std::string strOldLabel;
    if (it == wallet.stealthAddresses.end()) {
        if (!addIfNotExist) {
            StealthPrint("UpdateStealthAddress %s, not in set\n", addr);
            return false;
        }
        sxAddr.label = label;
        wallet.stealthAddresses.insert(sxAddr);
        nMode = CT_NEW;
    } else {
        // The label is unchanged: success, with no write to the file and no notification.
        if (it->label == label)
            return true;
        if (it->scan_privkey.size() == CEcSecret::SIZE) {
            StealthPrint("UpdateStealthAddress: todo - update owned stealth address.\n");
            return false;
        }
        // The label is not part of the order: the entry is changed in place.
        auto node = wallet.stealthAddresses.extract(it);
        // Kept so that the old label can be put back if the file refuses the new one.
        strOldLabel = node.value().label;
        node.value().label = label;
        // The entry as stored, not the one parsed from the text, is what gets written, so its
        // other fields are preserved.
        sxAddr = node.value();
        wallet.stealthAddresses.insert(std::move(node));
    }

    if (wallet.fFileBacked) {
        CWalletDB walletdb(wallet.strWalletFile, "r+");
        if (!walletdb.StoreStealthAddress(sxAddr)) {
            StealthPrint("UpdateStealthAddress(%s) Write to db failed.\n", addr);
            // Memory goes back to what the file holds.
            auto itNow = wallet.stealthAddresses.find(sxAddr);
            // A new entry is removed, while a relabelled one gets its old label back.
            if (nMode == CT_NEW) {
                wallet.stealthAddresses.erase(itNow);
            } else {
                auto node = wallet.stealthAddresses.extract(itNow);
                node.value().label = strOldLabel;
                wallet.stealthAddresses.insert(std::move(node));
            }
            return false;
        }
    }
    wallet.NotifyAddressBookChanged(&wallet, CTxDestination(sxAddr), label,
                                    sxAddr.scan_privkey.size() == CEcSecret::SIZE, nMode);
    return true;
}

// Turns placeholder keys, added while the wallet was locked, into spendable ones. A failure skips
// just that key: its placeholder and its stored info stay, so a later call can try it again.
void CWalletStealth::CompleteStealthKeys()
{
    AssertLockHeld(wallet.cs_wallet);
    // The placeholders are copied out first, because adding a completed key changes the key store,
    // which must not happen while its map is being walked.
    std::vector<std::pair<CKeyID, CPubKey>> vPlaceholders;
    {
        LOCK(wallet.cs_KeyStore);
        for (const auto& entry : wallet.mapEncryptedKeys) {
            if (entry.second.second.empty())
                vPlaceholders.emplace_back(entry.first, entry.second.first);
        }
    }
    for (const auto& placeholder : vPlaceholders) {
        const CKeyID& keyId = placeholder.first;
        const CPubKey& pubkey = placeholder.second;
        const std::string strAddress = KeyAddressText(keyId);
        // Without this info there is neither an ephemeral key to derive from nor a scan key to
        // find the address by.
        const auto itMeta = wallet.mapStealthKeyMeta.find(keyId);
        if (itMeta == wallet.mapStealthKeyMeta.end()) {
            StealthPrint("Error: No metadata found to add secret for %s\n", strAddress);
            continue;
        }
        const CStealthKeyInfo& info = itMeta->second;
        const CStealthAddress* psx = nullptr;
        // The address is identified by its scan public key, the part that AddLockedStealthKey
        // recorded.
        for (const CStealthAddress& sx : wallet.stealthAddresses) {
            if (sx.scan_pubkey.size() == info.pkScan.size() &&
                std::equal(sx.scan_pubkey.begin(), sx.scan_pubkey.end(), info.pkScan.begin()))
                psx = &sx;
        }
        if (!psx) {
            StealthPrint("No stealth key found to add secret for %s\n", strAddress);
            continue;
        }
        StealthDebugPrint("Expanding secret for %s\n", strAddress);
        CEcSecret scanSecret, spendSecret, secret;
        // Both secrets must have the plain length. A spend key that is missing or still encrypted
        // to another length ends the attempt for this key.
        if (psx->scan_privkey.size() != CEcSecret::SIZE ||
            psx->spend_privkey.size() != CEcSecret::SIZE ||
            !ToEcSecret(psx->scan_privkey, scanSecret) ||
            !ToEcSecret(psx->spend_privkey, spendSecret)) {
            StealthPrint("Stealth address has no secret key for %s\n", strAddress);
            continue;
        }
        const EcPointBytes vchEphemeral(info.pkEphemeral.begin(), info.pkEphemeral.end());
        // Derives the secret from the scan key and the ephemeral key anew, because the shared
        // secret found while locked was not kept.
        if (StealthSecretSpend(scanSecret, vchEphemeral, spendSecret, secret) != 0) {
            StealthPrint("StealthSecretSpend() failed.\n");
            continue;
        }
        EcPointBytes vchPub;
        if (SecretToPublicKey(secret, vchPub) != 0) {
            StealthPrint("SecretToPublicKey() failed.\n");
            continue;
        }
        CSecretKey key;
        try {
            if (!key.SetSecret(secret.begin(), secret.end(), true)) {
                StealthPrint("Reconstructed key is invalid.\n");
                continue;
            }
        } catch (const std::exception& e) {
            StealthPrint("ckey.SetSecret() threw: %s.\n", e.what());
            continue;
        }
        const CPubKey pubkeyT = key.GetPubKey();
        if (!pubkeyT.IsValid()) {
            StealthPrint("cpkT is invalid.\n");
            continue;
        }
        // The derived key has to be the one the placeholder stands for. Added under the wrong
        // public key, the secret would not sign for the coin.
        if (pubkeyT != pubkey) {
            StealthPrint("Error: Generated secret does not match.\n");
            continue;
        }
        StealthDebugPrint("Adding secret to key %s.\n", strAddress);
        // The key store encrypts the secret; its record replaces the placeholder's on disk, so
        // the completion happens once.
        if (!wallet.AddKeyWithPubKey(key, pubkey)) {
            StealthPrint("AddKey failed.\n");
            continue;
        }
        if (wallet.fFileBacked) {
            CWalletDB walletdb(wallet.strWalletFile, "r+");
            // The info is erased only after the key has been added; in the other order, a failure
            // in between would lose what the derivation needs.
            if (!walletdb.EraseStealthKeyInfo(keyId))
                StealthPrint("EraseStealthKeyMeta failed for %s\n", strAddress);
        }
    }
}

// Looks for markers, and for each one tries the wallet's owned addresses against the outputs that
// pay a key. Matching keys are added to the wallet and narrations go to mapNarr. The result is
// true even when nothing was found, so callers learn of finds through the wallet and mapNarr.
bool CWalletStealth::FindStealthTransactions(const CTransaction& tx, WalletValueMap& mapNarr)
{
    const uint256 hashTx = tx.GetHash();
    if (fDebugLogging)
        LogFormatted("FindStealthTransactions() tx: %s\n", hashTx.GetHexString());
    // Entries from an earlier transaction would otherwise be taken for this one's, since the names
    // hold just an output index.
    mapNarr.clear();
    LOCK(wallet.cs_wallet);

    std::vector<std::optional<CKeyID>> vOutputKeys;
    unsigned int nMarkers = 0;
    for (size_t i = 0; i < tx.vout.size(); i++) {
        const CScript& script = tx.vout[i].scriptPubKey;
        CScript::const_iterator pc = script.begin();
        ScriptOpcode opcode;
        std::vector<unsigned char> vchEphemeral;
        // A marker begins with OP_RETURN followed by a push of data; other outputs are passed over
        // here and serve only as possible payments.
        if (!script.ReadNextOp(pc, opcode) || opcode != OP_RETURN)
            continue;
        if (!script.ReadNextOp(pc, opcode, vchEphemeral))
            continue;
        // An ephemeral key takes 33 bytes, the length of a compressed point. A push of another
        // length can still be a plain narration, known by its first two bytes.
        if (vchEphemeral.size() != 33) {
            if (vchEphemeral.size() >= 2 && vchEphemeral[0] == 'n' && vchEphemeral[1] == 'p')
                ReadPlainNarration(script, pc, i, hashTx, mapNarr);
            continue;
        }

        wallet.nStealthTxSeen++;
        if (++nMarkers > MAX_STEALTH_MARKERS_PER_TX) {
            // The test for equality logs the first marker over the limit and stays silent for the
            // rest, so one transaction cannot fill the log.
            if (nMarkers == MAX_STEALTH_MARKERS_PER_TX + 1)
                LogFormatted(
                    "FindStealthTransactions() tx: %s, markers beyond the first %u not "
                    "scanned\n",
                    hashTx.GetHexString(), MAX_STEALTH_MARKERS_PER_TX);
            continue;
        }
        // Read at the first marker to be scanned, so a transaction without one skips this work.
        // The list cannot be empty once read, because the loop is inside tx.vout.
        if (vOutputKeys.empty())
            vOutputKeys = OutputKeyIds(tx);

        // The trials are made anew for each marker, since a shared secret depends on that marker's
        // ephemeral key.
        std::vector<MarkerTrial> vTrials;
        for (const CStealthAddress& sx : wallet.stealthAddresses) {
            // Finding a payment takes the scan secret, so addresses held just for paying are left
            // out.
            if (sx.scan_privkey.size() == CEcSecret::SIZE)
                vTrials.emplace_back(&sx);
        }
        bool fMarkerDone = false;
        for (size_t j = 0; j < tx.vout.size() && !fMarkerDone; j++) {
            // A key the wallet already holds is skipped, so scanning the same transaction again
            // adds nothing and does not read the encrypted narration twice.
            if (j == i || !vOutputKeys[j] || wallet.HasKey(*vOutputKeys[j]))
                continue;
            for (MarkerTrial& trial : vTrials) {
                // Computed at the first candidate output and reused for the next: with 2 owned
                // addresses and 3 such outputs, a marker costs at most 2 computations, not 6.
                ComputeTrial(trial, vchEphemeral);
                if (!trial.fValid || trial.keyId != *vOutputKeys[j])
                    continue;
                StealthDebugPrint("Found stealth txn to address %s\n", trial.psx->Encoded());
                const bool fAdded = wallet.IsEncrypted() && wallet.IsLocked()
                                        ? AddLockedStealthKey(wallet, trial, vchEphemeral)
                                        : AddSpendableStealthKey(wallet, trial);
                // The rest of the marker: its encrypted narration. A narration that does not
                // decrypt leaves the key, and the search goes on as if this address had not
                // matched.
                if (!fAdded || !ReadCryptedNarration(script, pc, trial, vchEphemeral, j, mapNarr))
                    continue;
                // A marker belongs to one payment, so the first full match ends the search over
                // the remaining outputs.
                fMarkerDone = true;
                break;
            }
        }
    }
    return true;
}

// Builds the transaction from the payment and its marker, which carries no value, and keeps the
// readable narration with the wallet's own copy. Nothing is committed here.
bool CWalletStealth::CreateStealthTransaction(const CScript& scriptPubKey, int64_t nValue,
                                              const std::vector<unsigned char>& vchEphemeral,
                                              const std::vector<unsigned char>& vchNarration,
                                              const std::string& sNarr, CWalletTx& wtxNew,
                                              CReserveKey& reservekey, int64_t& nFeeRet,
                                              const CCoinSelection* coinControl)
{
    std::vector<std::pair<CScript, int64_t>> vecSend = {
        {scriptPubKey, nValue}, {BuildStealthMarkerScript(vchEphemeral, vchNarration), 0}};
    // The order tells observers nothing: it comes from the secure generator.
    RandomShuffle(vecSend.begin(), vecSend.end());

    int32_t nChangePos = -1;
    std::string strFailReason;
    const bool fCreated = wallet.CreateTransaction(vecSend, wtxNew, reservekey, nFeeRet, nChangePos,
                                                   strFailReason, coinControl, OUTPUTS_ALL, false);
    if (!strFailReason.empty())
        LogFormatted("CreateStealthTransaction(): %s\n", strFailReason);
    // The narration is filed after the transaction exists, since the payment's index is not known
    // before the shuffle and the building are done.
    if (fCreated && !vchNarration.empty()) {
        for (size_t k = 0; k < wtxNew.vout.size(); k++) {
            // Script and value together pick out the payment. If it ended up as output 2, the text
            // is kept under "n_2", the same form of name that the receiving side uses.
            if (wtxNew.vout[k].scriptPubKey == scriptPubKey && wtxNew.vout[k].nValue == nValue) {
                wtxNew.mapValue["n_" + std::to_string(k)] = sNarr;
                break;
            }
        }
    }
    return fCreated;
}

// Creates the payment, lets the user confirm the fee and commits it. An empty string means
// success; otherwise the text is the error, or "ABORTED" when the user declines.
std::string CWalletStealth::SendStealthMoney(const CScript& scriptPubKey, int64_t nValue,
                                             const std::vector<unsigned char>& vchEphemeral,
                                             const std::vector<unsigned char>& vchNarration,
                                             const std::string& sNarr, CWalletTx& wtxNew,
                                             bool fAskFee)
{
    // One reserve key serves both creation and commit, so it has to live for the whole call.
    CReserveKey reservekey(&wallet);
    int64_t nFeeRequired = 0;
    std::string strError;
    if (wallet.IsEncrypted() && wallet.IsLocked())
        strError = TranslateString("Error: Wallet locked, unable to create transaction  ");
    else if (fStakingOnlyUnlock)
        strError = TranslateString(
            "Error: Wallet unlocked for staking only, unable to create transaction.");
    if (!strError.empty()) {
        LogFormatted("SendStealthMoney() : %s\n", strError);
        return strError;
    }
    if (!CreateStealthTransaction(scriptPubKey, nValue, vchEphemeral, vchNarration, sNarr, wtxNew,
                                  reservekey, nFeeRequired, nullptr)) {
        // The fee reported by the failed creation picks the message: with a balance of 100, an
        // amount of 99 and a fee of 2, the sum of 101 exceeds the balance and the fee is named as
        // the reason.
        if (nValue + nFeeRequired > wallet.GetBalance())
            strError = FormatString(
                TranslateString("Error: This transaction requires a transaction fee of at least "
                                "%s because of its amount, complexity, or use of recently "
                                "received funds  "),
                FormatCoinAmount(nFeeRequired));
        else
            strError = "Failed to Create transaction";
        LogFormatted("SendStealthMoney() : %s\n", strError);
        return strError;
    }
    // Without a window there is nobody to ask.
    if (fAskFee && !uiSignals.AskFee.empty() &&
        !uiSignals.AskFee(nFeeRequired, TranslateString("Sending...")))
        return "ABORTED";
    // Committing comes after the question about the fee, so a declined payment is built but not
    // sent.
    if (!wallet.CommitTransaction(wtxNew, reservekey, "tx"))
        return TranslateString(
            "Error: The transaction was rejected.  This might happen if some of the coins in your "
            "wallet were already spent, such as if you used a copy of wallet.dat and coins were "
            "spent in the copy but not marked as spent here.");
    return "";
}

// The entry point for paying a stealth address: checks the amount, forms the one-time script and
// its marker data, and passes them to SendStealthMoney.
bool CWalletStealth::SendStealthToDestination(const CStealthAddress& sxAddress, int64_t nValue,
                                              const std::string& sNarr, CWalletTx& wtxNew,
                                              std::string& sError, bool fAskFee)
{
    if (nValue <= 0) {
        sError = "Invalid amount";
        return false;
    }
    // An early test against the configured fee; the fee actually needed is settled when the
    // transaction is built. Equality is refused too: with a balance of 100 and a fee setting of 1,
    // an amount of 99 fails here and 98 goes on.
    if (nValue + nPayTxFee >= wallet.GetBalance()) {
        sError = "Insufficient funds";
        return false;
    }
    CScript scriptPubKey;
    std::vector<unsigned char> vchEphemeral, vchNarration;
    if (!FormStealthPayment(sxAddress, sNarr, scriptPubKey, vchEphemeral, vchNarration, sError))
        return false;
    // SendStealthMoney's answer replaces whatever sError held, so an empty text means the payment
    // was committed.
    sError =
        SendStealthMoney(scriptPubKey, nValue, vchEphemeral, vchNarration, sNarr, wtxNew, fAskFee);
    return sError.empty();
}
