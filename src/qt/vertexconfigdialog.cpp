/*
 * Shows a ready-made configuration text for a node, built from its address and private key
 * together with a login drawn afresh for each dialog that is opened.
 */
#include "qt/vertexconfigdialog.h"

#include "qt/guiutil.h"
#include "util/base58.h"
#include "util/cleanse.h"
#include "util/random.h"

#include "ui_vertexconfigdialog.h"

namespace {

// A fresh random text: a shared "REPLACEME" would leave every copied node with the same login.
QString RandomText(int nBytes)
{
    // Leading zero bytes and the base conversion make the length vary: 6 bytes give at most 9
    // characters and 24 bytes at most 33. The raw bytes are wiped once they are encoded.
    std::vector<unsigned char> vch(static_cast<size_t>(nBytes));
    GetSecretRandBytes(vch.data(), nBytes);
    const QString text = QString::fromStdString(EncodeBase58(vch));
    CleanseMemory(vch.data(), vch.size());
    return text;
}

}  // namespace

// The result is HTML with a break after each setting, so the values put into it are escaped to
// appear literally. The port stays a marker for the reader to fill in.
QString VertexConfigTemplate(const QString& nodeAddress, const QString& privateKey,
                             const QString& rpcUser, const QString& rpcPassword)
{
    return QStringLiteral("rpcallowip=127.0.0.1<br>rpcuser=") + GUIUtil::escapeHtml(rpcUser) +
           QStringLiteral("<br>rpcpassword=") + GUIUtil::escapeHtml(rpcPassword) +
           QStringLiteral(
               "<br>server=1<br>listen=1<br>port=REPLACEMEWITHYOURPORT<br>"
               "masternode=1<br>masternodeaddr=") +
           GUIUtil::escapeHtml(nodeAddress) + QStringLiteral("<br>masternodeprivkey=") +
           GUIUtil::escapeHtml(privateKey) + QStringLiteral("<br>");
}

VertexConfigDialog::VertexConfigDialog(QWidget* parent, const QString& nodeAddress,
                                       const QString& privateKey)
    : QDialog(parent), ui(new Ui::VertexConfigDialog)
{
    ui->setupUi(this);
    ui->detailText->setHtml(VertexConfigTemplate(
        nodeAddress, privateKey, QStringLiteral("pelmorarpc") + RandomText(6), RandomText(24)));
}

VertexConfigDialog::~VertexConfigDialog()
{
    delete ui;
}
