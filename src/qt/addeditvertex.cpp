/*
 * Takes the five values of a masternode entry from a form, checks them and adds the entry to the
 * masternode configuration file and to the list in memory. The OK handler copies the fields into a
 * MasternodeConfEntry, which passes CheckMasternodeConfEntry before AppendMasternodeConfLine
 * writes it as one line of space-separated words. The list in memory changes only after the file
 * write has succeeded. A failure at any step shows a message and leaves the dialog open, so the
 * input can be corrected.
 */
#include "qt/addeditvertex.h"

#include "chain/base58check.h"
#include "masternode/masternodeconf.h"
#include "net/netaddress.h"
#include "platform/fileenv.h"
#include "qt/guiutil.h"
#include "qt/promptseam.h"
#include "util/cleanse.h"
#include "util/datadir.h"
#include "util/strencodings.h"

#include "ui_addeditvertex.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollArea>

#include <cerrno>
#include <cstring>

namespace {

// The bytes are read as unsigned so that UTF-8 text passes: "é" is 0xC3 0xA9, which a signed char
// would make negative and so below 0x20. An empty string returns false.
bool HasSpaceOrControl(const std::string& str)
{
    for (unsigned char c : str)
        if (c <= 0x20 || c == 0x7f)
            return true;
    return false;
}

bool IsHostAndPort(const std::string& str)
{
    // Starting at -1 makes a split that sets no port fail the test below, just as port 0 does.
    int nPort = -1;
    std::string strHost;
    SplitHostPortText(str, nPort, strHost);
    if (nPort <= 0 || strHost.empty())
        return false;
    // The colon is allowed for IPv6 hosts; any other punctuation, such as a slash or an
    // underscore, is refused.
    for (unsigned char c : strHost)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != ':')
            return false;
    return true;
}

bool IsDecimal(const std::string& str)
{
    // Nine digits at most keep the value within a 32-bit int: 999999999 fits, while a tenth digit
    // could overflow. A sign is refused, leading zeros are not.
    if (str.empty() || str.size() > 9)
        return false;
    for (unsigned char c : str)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Whether the file exists and its last byte is not a line end.
bool EndsWithoutLineEnd(CFileEnv& env, const boost::filesystem::path& path)
{
    FILE* file = env.OpenFile(path.string().c_str(), "rb", 0600);
    if (!file)
        return false;
    bool fUnfinished = false;
    // Seeking to one byte before the end fails on an empty file, which therefore counts as
    // finished and gets no blank first line.
    if (std::fseek(file, -1, SEEK_END) == 0)
        fUnfinished = std::fgetc(file) != '\n';
    (void)env.CloseFile(file);
    return fUnfinished;
}

}  // namespace

// Returns the translated text of the first problem found, or an empty string when the entry can be
// written. The separator check comes first because a space or line end inside a value would shift
// the words of the line or split it in two.
QString CheckMasternodeConfEntry(const MasternodeConfEntry& entry)
{
    // The names are only marked for translation here; the lookup happens when the message is
    // built.
    const std::pair<const char*, const std::string*> fields[] = {
        {QT_TRANSLATE_NOOP("AddEditVertex", "alias"), &entry.alias},
        {QT_TRANSLATE_NOOP("AddEditVertex", "address"), &entry.ip},
        {QT_TRANSLATE_NOOP("AddEditVertex", "transaction hash"), &entry.txHash},
        {QT_TRANSLATE_NOOP("AddEditVertex", "output index"), &entry.outputIndex},
    };
    for (const auto& field : fields)
        if (HasSpaceOrControl(*field.second))
            return QCoreApplication::translate("AddEditVertex",
                                               "The %1 must not contain spaces or control "
                                               "characters.")
                .arg(QCoreApplication::translate("AddEditVertex", field.first));
    for (unsigned char c : entry.privKey)
        if (c <= 0x20 || c == 0x7f)
            return QCoreApplication::translate(
                "AddEditVertex", "The private key must not contain spaces or control characters.");
    if (!IsHostAndPort(entry.ip))
        return QCoreApplication::translate(
            "AddEditVertex",
            "The address must be a host or IP address and a port, such as 192.0.2.10:20000.");
    CBase58Secret secret;
    if (!secret.ParseText(std::string(entry.privKey.begin(), entry.privKey.end())))
        return QCoreApplication::translate("AddEditVertex",
                                           "The masternode private key is not valid: use the key "
                                           "that the \"masternode genkey\" command prints.");
    if (entry.txHash.size() != 64 || !IsHexString(entry.txHash))
        return QCoreApplication::translate("AddEditVertex",
                                           "The transaction hash must be 64 hexadecimal digits.");
    if (!IsDecimal(entry.outputIndex))
        return QCoreApplication::translate("AddEditVertex",
                                           "The output index must be a decimal number.");
    return QString();
}

bool AppendMasternodeConfLine(const boost::filesystem::path& path, const MasternodeConfEntry& entry,
                              std::string* pstrError)
{
    CFileEnv& env = GetFileEnv();
    // Held in a SecretString because the finished line contains the private key.
    SecretString strLine;
    // A last line left open would swallow the new entry's words into its own.
    if (EndsWithoutLineEnd(env, path))
        strLine += '\n';
    strLine += entry.alias + ' ' + entry.ip + ' ';
    strLine.append(entry.privKey.begin(), entry.privKey.end());
    strLine += ' ' + entry.txHash + ' ' + entry.outputIndex + '\n';
    FILE* file = env.OpenFile(path.string().c_str(), "ab", 0600);
    if (!file) {
        *pstrError = std::strerror(errno);
        return false;
    }
    const bool fWritten = std::fwrite(strLine.data(), 1, strLine.size(), file) == strLine.size();
    const bool fSynced = fWritten && env.SyncFile(file);
    // Saved before the close, which may overwrite errno; the close's own error is reported only if
    // the close itself failed.
    const int nErrno = errno;
    const bool fClosed = env.CloseFile(file);
    if (!fWritten || !fSynced || !fClosed) {
        *pstrError = std::strerror(fClosed ? nErrno : errno);
        return false;
    }
    return true;
}

AddEditVertex::AddEditVertex(QWidget* parent) : QDialog(parent), ui(new Ui::AddEditVertex)
{
    // This also connects the on_..._clicked slots by widget name, so a widget and its slot must be
    // renamed together.
    ui->setupUi(this);
    setStyleSheet(GUIUtil::applyThemeStyleSheet());
    // At the dialog's size the introduction needs more lines than it has room for: it scrolls.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setSizePolicy(ui->label_9->sizePolicy());
    // The swap must come before setWidget, which moves the label out of this layout, where it
    // could no longer be found. replaceWidget hands back the old layout item, not the label, and
    // the caller has to delete it.
    delete ui->verticalLayout->replaceWidget(ui->label_9, scroll);
    scroll->setWidget(ui->label_9);
    // Both fills are turned off so the dialog's background shows through. The label's must follow
    // setWidget, which turns it on.
    scroll->viewport()->setAutoFillBackground(false);
    ui->label_9->setAutoFillBackground(false);
}

AddEditVertex::~AddEditVertex()
{
    delete ui;
}

void AddEditVertex::on_okButton_clicked()
{
    const std::pair<QLineEdit*, const char*> required[] = {
        {ui->aliasLineEdit, "Please enter an alias."},
        {ui->addressLineEdit, "Please enter an ip address and port. (192.0.2.10:20000)"},
        {ui->privkeyLineEdit,
         "Please enter a masternode private key. This can be found using "
         "the \"masternode genkey\" command in the console."},
        {ui->txhashLineEdit,
         "Please enter the transaction hash for the transaction that has 50,000 TZX"},
        {ui->outputindexLineEdit,
         "Please enter a transaction output index. This can be found "
         "using the \"masternode outputs\" command in the console."},
    };
    // Only the first empty field is reported, in form order. A field holding just a space passes
    // here and is caught by CheckMasternodeConfEntry.
    for (const auto& field : required) {
        if (field.first->text().isEmpty()) {
            PromptSeam::messageBox(nullptr, QMessageBox::NoIcon, QString(),
                                   QString::fromLatin1(field.second));
            return;
        }
    }
    MasternodeConfEntry entry;
    entry.alias = ui->aliasLineEdit->text().toStdString();
    entry.ip = ui->addressLineEdit->text().toStdString();
    const QByteArray key = ui->privkeyLineEdit->text().toUtf8();
    entry.privKey.assign(key.constData(), static_cast<size_t>(key.size()));
    // Wipes the temporary UTF-8 copy once the entry holds the key. constData never detaches, so
    // the bytes overwritten are the array's own and not those of a fresh copy.
    CleanseMemory(const_cast<char*>(key.constData()), static_cast<size_t>(key.size()));
    entry.txHash = ui->txhashLineEdit->text().toStdString();
    entry.outputIndex = ui->outputindexLineEdit->text().toStdString();
    const QString strProblem = CheckMasternodeConfEntry(entry);
    if (!strProblem.isEmpty()) {
        PromptSeam::messageBox(this, QMessageBox::Warning, windowTitle(), strProblem);
        return;
    }
    const boost::filesystem::path path = ResolveMasternodeConfigPath();
    std::string strError;
    if (!AppendMasternodeConfLine(path, entry, &strError)) {
        PromptSeam::messageBox(
            this, QMessageBox::Critical, windowTitle(),
            tr("The masternode could not be added to %1: %2")
                .arg(GUIUtil::pathToQString(path), QString::fromStdString(strError)));
        return;
    }
    // Comes after the file write, so a failed write leaves the list as it was.
    masternodeConfFile.AddEntry(entry.alias, entry.ip, entry.privKey, entry.txHash,
                                entry.outputIndex);
    accept();
}

void AddEditVertex::on_cancelButton_clicked()
{
    reject();
}

void AddEditVertex::on_AddEditAddressPasteButton_clicked()
{
    // Replaces the whole field; a clipboard without text empties it. The pasted value is checked
    // only when OK is pressed.
    ui->addressLineEdit->setText(QApplication::clipboard()->text());
}

void AddEditVertex::on_AddEditPrivkeyPasteButton_clicked()
{
    ui->privkeyLineEdit->setText(QApplication::clipboard()->text());
}

void AddEditVertex::on_AddEditTxhashPasteButton_clicked()
{
    ui->txhashLineEdit->setText(QApplication::clipboard()->text());
}
