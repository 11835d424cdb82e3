// Shows the lines a remote masternode's configuration file needs, with that node's address and
// masternode key and a freshly generated RPC user name and password, for the user to copy. Built
// once by the constructor; GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class VertexConfigDialog;
}

// The template as rich text: values HTML-escaped, one option per line.
QString VertexConfigTemplate(const QString& nodeAddress, const QString& privateKey,
                             const QString& rpcUser, const QString& rpcPassword);

class VertexConfigDialog : public QDialog
{
public:
    VertexConfigDialog(QWidget* parent, const QString& nodeAddress, const QString& privateKey);
    ~VertexConfigDialog() override;

private:
    Ui::VertexConfigDialog* ui;
};
