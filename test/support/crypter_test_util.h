// Helpers of the key-encryption tests (of the crypter and of the encrypted key store): a scratch
// folder and the independent tools (the openssl command and Debian's Python) that check what the
// code encrypted.
#pragma once

#include "support/key_test_util.h"
#include "util/secure.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A passphrase held on the locked heap: reserved first, so that it is not kept inside the
// string object.
inline SecretString Passphrase(const char* psz)
{
    SecretString s;
    s.reserve(64);
    s.assign(psz);
    return s;
}

class ScratchDir
{
public:
    ScratchDir()
        : path(boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("pelmora-crypter-%%%%-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(path);
    }
    ~ScratchDir()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string File(const std::string& name) const { return (path / name).string(); }

private:
    boost::filesystem::path path;
};

inline void WriteBytes(const std::string& file, const std::vector<unsigned char>& data)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), data.size());
}

inline std::vector<unsigned char> ReadBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

// Runs a command built only from hex digits and scratch paths; gives its standard output, or
// fails the test when it exits with an error.
inline std::string RunTool(const std::string& command)
{
    bool ok = false;
    const std::string output = keytest::RunCommand(command, ok);
    EXPECT_TRUE(ok) << command;
    return output;
}

// AES-256-CBC decryption by the openssl command, which checks the padding as the code does.
inline std::vector<unsigned char> OpensslDecrypt(const ScratchDir& dir,
                                                 const std::vector<unsigned char>& ciphertext,
                                                 const std::string& keyHex,
                                                 const std::string& ivHex)
{
    const std::string in = dir.File("cipher.bin");
    const std::string out = dir.File("plain.bin");
    WriteBytes(in, ciphertext);
    RunTool("/usr/bin/openssl enc -d -aes-256-cbc -K " + keyHex + " -iv " + ivHex + " -in '" + in +
            "' -out '" + out + "'");
    return ReadBytes(out);
}

// The first 16 bytes of SHA-256 applied twice, as computed by Python's hashlib.
inline std::string PythonDoubleSha256IvHex(const std::vector<unsigned char>& data)
{
    std::string hex = RunTool(
        "/usr/bin/python3 -c 'import hashlib,sys; "
        "d=bytes.fromhex(sys.argv[1]); "
        "print(hashlib.sha256(hashlib.sha256(d).digest()).digest()[:16].hex())' " +
        EncodeHex(data));
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
        hex.pop_back();
    return hex;
}
