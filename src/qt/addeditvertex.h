// The dialog that adds one masternode this wallet controls: alias, address and port, masternode
// private key and collateral output. OK checks every field, appends the entry as one line to the
// masternode list file the reader reads ("-mnconf"), created owner-only, and then to the list in
// memory; a failed write adds nothing. GUI thread only; the list takes its own lock.
#pragma once

#include "util/secure.h"

#include <QDialog>
#include <QString>

#include <boost/filesystem/path.hpp>

#include <string>

namespace Ui {
class AddEditVertex;
}

// One entry as the dialog takes it.
struct MasternodeConfEntry
{
    std::string alias;
    std::string ip;
    SecretString privKey;
    std::string txHash;
    std::string outputIndex;
};

// Why the entry cannot go into the file (a message for the user), or empty when every field is
// well formed: no white space or control characters anywhere, a host and port, a masternode key,
// 64 hex digits and a decimal output index.
QString CheckMasternodeConfEntry(const MasternodeConfEntry& entry);
// Appends the entry's line to the file, first ending an unfinished last line; a new file gets
// mode 0600. False with *pstrError set when the file cannot be opened, written or synced.
[[nodiscard]] bool AppendMasternodeConfLine(const boost::filesystem::path& path,
                                            const MasternodeConfEntry& entry,
                                            std::string* pstrError);

class AddEditVertex : public QDialog
{
    Q_OBJECT

public:
    explicit AddEditVertex(QWidget* parent = nullptr);
    ~AddEditVertex() override;

private Q_SLOTS:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_AddEditAddressPasteButton_clicked();
    void on_AddEditPrivkeyPasteButton_clicked();
    void on_AddEditTxhashPasteButton_clicked();

private:
    Ui::AddEditVertex* ui;
};
