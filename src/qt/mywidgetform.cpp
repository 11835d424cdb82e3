#include "qt/mywidgetform.h"

#include "ui_mywidgetform.h"

#include <QAction>
#include <QBitmap>
#include <QEvent>
#include <QWidgetAction>

namespace {

constexpr int PICTURE_SIDE = 90;

std::unique_ptr<QPixmap> LoadScaled(const QString& path)
{
    return std::make_unique<QPixmap>(QPixmap(path).scaled(
        PICTURE_SIDE, PICTURE_SIDE, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

}  // namespace

MyWidgetForm::MyWidgetForm(const QString& onImagePath, const QString& offImagePath, bool on,
                           QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MyWidgetForm>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground, true);
    onImage = LoadScaled(onImagePath);
    offImage = LoadScaled(offImagePath);
    imageOn = on;
    showImage(on);
    ui->label->installEventFilter(this);
}

MyWidgetForm::~MyWidgetForm() = default;

void MyWidgetForm::showImage(bool on)
{
    fShowingOn = on;
    const QPixmap& picture = on ? *onImage : *offImage;
    ui->label->setPixmap(picture);
    // The transparent parts of the picture take no clicks.
    if (!picture.isNull())
        ui->label->setMask(picture.mask());
}

bool MyWidgetForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (!imageOn) {
            imageOn = true;
            showImage(true);
        }
        Q_EMIT triggeredExt();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MyWidgetForm::changeLogo(QAction* action)
{
    auto* pWidgetAction = qobject_cast<QWidgetAction*>(action);
    QWidget* pTab = pWidgetAction != nullptr ? pWidgetAction->defaultWidget() : nullptr;
    if (pTab == this) {
        if (action->isChecked()) {
            imageOn = true;
            showImage(true);
        }
        return;
    }
    imageOn = false;
    showImage(false);
}
