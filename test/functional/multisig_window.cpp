// pelmora-multisig-window: the GUI's multisig window driven the way a user would, for the
// whole-node tests, which hand its results to a running node. Offscreen; prints one JSON object.
//   create <m> <public key hex>...
//       the address tab: {"address": ..., "redeem": ...} as the window shows them.
//   sign <private key text> <funding transaction hex> <redeem script hex> <payee> <units>
//        [<transaction hex>]
//       the spending tab, in a file-less wallet holding the one key, on a chain that holds the
//       funding transaction: the rows filled (the multisig output of the funding transaction,
//       one payment), or the given transaction pasted; signed, the question answered yes:
//       {"status": ..., "signed": ...}.
// Exits 2 on a malformed request, 1 when the window could not do what was asked.
#include "chain/base58check.h"
#include "key/ecc.h"
#include "qt/guiresources.h"
#include "qt/multisigaddressentry.h"
#include "qt/multisigdialog.h"
#include "qt/multisiginputentry.h"
#include "qt/optionsmodel.h"
#include "qt/promptseam.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/sendcoinsentry.h"
#include "qt/walletmodel.h"
#include "script/standard.h"
#include "support/testchain.h"
#include "util/clientversion.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

template <typename T>
T* Child(QObject& parent, const char* pszName)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(pszName));
    if (!child) {
        std::fprintf(stderr, "no widget named %s\n", pszName);
        std::exit(1);
    }
    return child;
}

void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

int Print(const QJsonObject& object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// A file-less wallet behind a wallet model, on a chain that holds what it is given.
struct Session
{
    CTestChain chain;
    CWallet wallet;
    OptionsModel options;
    std::unique_ptr<WalletModel> model;

    explicit Session(const std::vector<CTransaction>& vtx)
    {
        chain.AddBlock({}, 1600000000);
        if (!vtx.empty())
            chain.AddBlock(vtx, vtx.front().nTime);
        wallet.SetChainView(&chain);
        model = std::make_unique<WalletModel>(&wallet, &options);
    }
    ~Session() { model.reset(); }
};

int Create(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    Session session({});
    MultisigDialog dialog;
    dialog.setModel(session.model.get());
    std::vector<MultisigAddressEntry*> rows;
    while (true) {
        rows.clear();
        for (MultisigAddressEntry* row : dialog.findChildren<MultisigAddressEntry*>())
            rows.push_back(row);
        if (rows.size() >= static_cast<size_t>(argc - 3))
            break;
        Click(Child<QPushButton>(dialog, "addPubKeyButton"));
    }
    for (int i = 3; i < argc; i++)
        TypeInto(Child<QValidatedLineEdit>(*rows[i - 3], "pubkey"), QString::fromLatin1(argv[i]));
    TypeInto(Child<QLineEdit>(dialog, "requiredSignatures"), QString::fromLatin1(argv[2]));
    Click(Child<QPushButton>(dialog, "createAddressButton"));
    QWidget* tab = Child<QWidget>(dialog, "tabCreateAddress");
    const QString address = Child<QLineEdit>(dialog, "multisigAddress")->text();
    if (address.isEmpty())
        return 1;
    return Print(
        {{"address", address}, {"redeem", Child<QLineEdit>(*tab, "redeemScript")->text()}});
}

bool DecodeTransaction(const char* pszHex, CTransaction& txOut)
{
    if (!IsHexString(pszHex))
        return false;
    CDataStream stream(DecodeHex(pszHex), SerTypeNetwork, ProtocolVersion);
    try {
        stream >> txOut;
    } catch (const std::exception&) {
        return false;
    }
    return stream.empty();
}

int Sign(int argc, char** argv)
{
    if (argc != 7 && argc != 8)
        return 2;
    CBase58Secret secret;
    CTransaction funding;
    if (!secret.ParseText(argv[2]) || !DecodeTransaction(argv[3], funding) || !IsHexString(argv[4]))
        return 2;
    const std::vector<unsigned char> vRedeem = DecodeHex(argv[4]);
    const CScript redeem(vRedeem.begin(), vRedeem.end());
    const CScript scriptMultisig = BuildScriptForDestination(CScriptID(redeem));
    int nOutput = -1;
    for (size_t i = 0; i < funding.vout.size(); i++) {
        if (funding.vout[i].scriptPubKey == scriptMultisig)
            nOutput = static_cast<int>(i);
    }
    if (nOutput < 0) {
        std::fprintf(stderr, "the funding transaction does not pay the redeem script\n");
        return 1;
    }

    Session session({funding});
    {
        LOCK2(cs_main, session.wallet.cs_wallet);
        const CSecretKey key = secret.ToKey();
        if (!session.wallet.AddKeyWithPubKey(key, key.GetPubKey()))
            return 1;
    }
    MultisigDialog dialog;
    dialog.setModel(session.model.get());
    const QString redeemHex = QString::fromLatin1(argv[4]);
    if (argc == 8) {
        TypeInto(Child<QLineEdit>(dialog, "transaction"), QString::fromLatin1(argv[7]));
    } else {
        MultisigInputEntry* input = dialog.findChild<MultisigInputEntry*>();
        SendCoinsEntry* output = dialog.findChild<SendCoinsEntry*>();
        if (!input || !output)
            return 1;
        TypeInto(Child<QValidatedLineEdit>(*input, "transactionId"),
                 QString::fromStdString(funding.GetHash().GetHexString()));
        Child<QComboBox>(*input, "transactionOutput")->setCurrentIndex(nOutput);
        SendCoinsRecipient recipient;
        recipient.address = QString::fromLatin1(argv[5]);
        recipient.amount = std::strtoll(argv[6], nullptr, 10);
        output->setValue(recipient);
        Click(Child<QPushButton>(dialog, "createTransactionButton"));
    }
    // The rows are rebuilt from the transaction's text; the script goes into its input row.
    MultisigInputEntry* input = dialog.findChild<MultisigInputEntry*>();
    if (!input || Child<QLineEdit>(dialog, "transaction")->text().isEmpty())
        return 1;
    TypeInto(Child<QValidatedLineEdit>(*input, "redeemScript"), redeemHex);
    QString question;
    PromptSeam::setDialogHandler([&](QDialog* asked) {
        if (auto* box = qobject_cast<QMessageBox*>(asked))
            question = box->text();
        return int(QMessageBox::Yes);
    });
    Click(Child<QPushButton>(dialog, "signTransactionButton"));
    // The redeem scripts are saved on the wallet's action thread before the signing, which
    // writes the status.
    QLabel* status = Child<QLabel>(dialog, "statusLabel");
    if (!QTest::qWaitFor([&] { return session.model->actionsIdle() && !status->text().isEmpty(); },
                         30000))
        return 1;
    PromptSeam::reset();
    return Print({{"status", status->text()},
                  {"signed", Child<QLineEdit>(dialog, "signedTransaction")->text()},
                  {"question", question}});
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitGuiResources();
    KeyContextsHandle keyContexts;
    if (argc >= 2 && std::string(argv[1]) == "create")
        return Create(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "sign")
        return Sign(argc, argv);
    std::fprintf(stderr,
                 "usage: %s create <m> <key>... | sign <key> <funding> <redeem> <payee> "
                 "<units> [<transaction>]\n",
                 argv[0]);
    return 2;
}
