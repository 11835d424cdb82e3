// The wallet's stealth addresses: making, adding and relabelling them, and completing at unlock
// the keys of payments that arrived while the wallet was locked.
#include "wallet/stealthaddress.h"

#include "chain/base58check.h"
#include "crypto/hash.h"
#include "script/standard.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <cstring>
#include <exception>
#include <memory>

uint256 StealthSecretIv(const CStealthAddress& sx)
{
    return DoubleSha256(sx.spend_pubkey.data(), sx.spend_pubkey.data() + sx.spend_pubkey.size());
}

bool ToEcSecret(const SecureByteVector& vch, CEcSecret& secretOut)
{
    if (vch.size() < CEcSecret::SIZE)
        return false;
    std::memcpy(secretOut.begin(), vch.data(), CEcSecret::SIZE);
    return true;
}

namespace {

std::string KeyAddressText(const CKeyID& keyId)
{
    return CBase58Address(CTxDestination(keyId)).ToString();
}

}  // namespace

bool CWallet::NewStealthAddress(std::string& sError, const std::string& sLabel,
                                CStealthAddress& sxAddr) const
{
    CEcSecret scanSecret, spendSecret;
    EcPointBytes scanPubKey, spendPubKey;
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
    sxAddr.label = sLabel;
    sxAddr.scan_pubkey = scanPubKey;
    sxAddr.spend_pubkey = spendPubKey;
    sxAddr.scan_privkey.assign(scanSecret.begin(), scanSecret.end());
    sxAddr.spend_privkey.assign(spendSecret.begin(), spendSecret.end());
    return true;
}

bool CWallet::AddStealthAddress(CStealthAddress& sxAddr)
{
    LOCK(cs_wallet);
    // One record per scan key: a second copy, owned or not, would overwrite the first on disk.
    if (stealthAddresses.count(sxAddr)) {
        StealthPrint("Error: CWallet::AddStealthAddress %s is already held.\n", sxAddr.Encoded());
        return false;
    }
    const auto itNew = stealthAddresses.insert(sxAddr).first;
    const bool fOwned = sxAddr.scan_privkey.size() == CEcSecret::SIZE;
    if (fOwned && IsEncrypted()) {
        SecureByteVector vMasterKey;
        {
            LOCK(cs_KeyStore);
            vMasterKey = vchMasterKey;
        }
        if (vMasterKey.empty()) {
            StealthPrint("Error: CWallet::AddStealthAddress wallet must be unlocked.\n");
            stealthAddresses.erase(itNew);
            return false;
        }
        std::vector<unsigned char> vchCrypted;
        const bool fEncrypted =
            sxAddr.spend_privkey.size() >= CEcSecret::SIZE &&
            EncryptSecretWithMasterKey(
                vMasterKey,
                SecureByteVector(sxAddr.spend_privkey.begin(),
                                 sxAddr.spend_privkey.begin() + CEcSecret::SIZE),
                StealthSecretIv(sxAddr), vchCrypted);
        if (!fEncrypted) {
            StealthPrint("Error: Failed encrypting stealth key %s\n", sxAddr.Encoded());
            stealthAddresses.erase(itNew);
            return false;
        }
        sxAddr.spend_privkey.assign(vchCrypted.begin(), vchCrypted.end());
    }
    if (fFileBacked) {
        CWalletDB walletdb(strWalletFile, "r+");
        // Memory follows the file: an address that is not stored would vanish at the restart.
        if (!walletdb.StoreStealthAddress(sxAddr)) {
            stealthAddresses.erase(itNew);
            return false;
        }
    }
    NotifyAddressBookChanged(this, CTxDestination(sxAddr), sxAddr.label, fOwned, CT_NEW);
    return true;
}

bool CWallet::UpdateStealthAddress(const std::string& addr, const std::string& label,
                                   bool addIfNotExist)
{
    StealthDebugPrint("UpdateStealthAddress %s\n", addr);
    CStealthAddress sxAddr;
    if (!sxAddr.SetEncoded(addr))
        return false;

    LOCK(cs_wallet);
    auto it = stealthAddresses.find(sxAddr);
    ChangeType nMode = CT_UPDATED;
    std::string strOldLabel;
    if (it == stealthAddresses.end()) {
        if (!addIfNotExist) {
            StealthPrint("UpdateStealthAddress %s, not in set\n", addr);
            return false;
        }
        sxAddr.label = label;
        stealthAddresses.insert(sxAddr);
        nMode = CT_NEW;
    } else {
        if (it->label == label)
            return true;
        if (it->scan_privkey.size() == CEcSecret::SIZE) {
            StealthPrint("UpdateStealthAddress: todo - update owned stealth address.\n");
            return false;
        }
        // The label is not part of the order: the entry is changed in place.
        auto node = stealthAddresses.extract(it);
        strOldLabel = node.value().label;
        node.value().label = label;
        sxAddr = node.value();
        stealthAddresses.insert(std::move(node));
    }

    if (fFileBacked) {
        CWalletDB walletdb(strWalletFile, "r+");
        if (!walletdb.StoreStealthAddress(sxAddr)) {
            StealthPrint("UpdateStealthAddress(%s) Write to db failed.\n", addr);
            // Memory goes back to what the file holds.
            auto itNow = stealthAddresses.find(sxAddr);
            if (nMode == CT_NEW) {
                stealthAddresses.erase(itNow);
            } else {
                auto node = stealthAddresses.extract(itNow);
                node.value().label = strOldLabel;
                stealthAddresses.insert(std::move(node));
            }
            return false;
        }
    }
    NotifyAddressBookChanged(this, CTxDestination(sxAddr), label,
                             sxAddr.scan_privkey.size() == CEcSecret::SIZE, nMode);
    return true;
}

void CWallet::CompleteStealthKeys()
{
    std::vector<std::pair<CKeyID, CPubKey>> vPlaceholders;
    {
        LOCK(cs_KeyStore);
        for (const auto& entry : mapEncryptedKeys) {
            if (entry.second.second.empty())
                vPlaceholders.emplace_back(entry.first, entry.second.first);
        }
    }
    for (const auto& placeholder : vPlaceholders) {
        const CKeyID& keyId = placeholder.first;
        const CPubKey& pubkey = placeholder.second;
        const std::string strAddress = KeyAddressText(keyId);
        const auto itMeta = mapStealthKeyMeta.find(keyId);
        if (itMeta == mapStealthKeyMeta.end()) {
            StealthPrint("Error: No metadata found to add secret for %s\n", strAddress);
            continue;
        }
        const CStealthKeyInfo& info = itMeta->second;
        const CStealthAddress* psx = nullptr;
        for (const CStealthAddress& sx : stealthAddresses) {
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
        if (psx->scan_privkey.size() != CEcSecret::SIZE ||
            psx->spend_privkey.size() != CEcSecret::SIZE ||
            !ToEcSecret(psx->scan_privkey, scanSecret) ||
            !ToEcSecret(psx->spend_privkey, spendSecret)) {
            StealthPrint("Stealth address has no secret key for %s\n", strAddress);
            continue;
        }
        const EcPointBytes vchEphemeral(info.pkEphemeral.begin(), info.pkEphemeral.end());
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
        if (pubkeyT != pubkey) {
            StealthPrint("Error: Generated secret does not match.\n");
            continue;
        }
        StealthDebugPrint("Adding secret to key %s.\n", strAddress);
        // The key store encrypts the secret; its record replaces the placeholder's on disk, so
        // the completion happens once.
        if (!AddKeyWithPubKey(key, pubkey)) {
            StealthPrint("AddKey failed.\n");
            continue;
        }
        if (fFileBacked) {
            CWalletDB walletdb(strWalletFile, "r+");
            if (!walletdb.EraseStealthKeyInfo(keyId))
                StealthPrint("EraseStealthKeyMeta failed for %s\n", strAddress);
        }
    }
}
