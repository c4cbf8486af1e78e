#include "Icons.h"

#include <QIconEngine>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <memory>

namespace host {

namespace {

// The pictures of one icon, each size read when first asked for and shared by every
// copy of the icon.
struct Pictures {
    QString name;
    QList<QSize> sizes; // drawn, smallest first
    QList<QSize> read;
    QIcon icon; // the pictures read so far: Qt's own engine makes the disabled look

    // The icon with the picture that serves size (the smallest drawn that is as large,
    // else the largest) read. Read as PNG by name: QIcon::addFile would ask every
    // image plugin whether it knows the file first.
    const QIcon& serving(const QSize& size, qreal scale = 1.0)
    {
        QSize best = sizes.last();
        for (const QSize& drawn : sizes) {
            if (drawn.width() >= size.width() * scale && drawn.height() >= size.height() * scale) {
                best = drawn;
                break;
            }
        }
        if (!read.contains(best)) {
            read.append(best);
            QImage image;
            if (image.load(QString(":/menudesk/icons/%1-%2.png").arg(name).arg(best.width()), "PNG"))
                icon.addPixmap(QPixmap::fromImage(std::move(image)));
        }
        return icon;
    }
};

class ResourceIconEngine final : public QIconEngine {
public:
    explicit ResourceIconEngine(std::shared_ptr<Pictures> pictures)
        : m_pictures(std::move(pictures))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        m_pictures->serving(rect.size(), scale).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_pictures->serving(size).pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return m_pictures->serving(size, scale).pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The largest of the sizes drawn that fits, as Qt's own engine answers; known
        // without reading a picture.
        QSize best;
        for (const QSize& drawn : m_pictures->sizes)
            if (drawn.width() <= size.width() && drawn.height() <= size.height())
                best = drawn;
        return best.isValid() ? best : size.boundedTo(m_pictures->sizes.first());
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_pictures->sizes; }
    QString key() const override { return QStringLiteral("menudesk-resource"); }
    QString iconName() override { return m_pictures->name; }
    QIconEngine* clone() const override { return new ResourceIconEngine(m_pictures); }

private:
    std::shared_ptr<Pictures> m_pictures;
};

} // namespace

QIcon resourceIcon(const char* name)
{
    auto pictures = std::make_shared<Pictures>();
    pictures->name = QString::fromLatin1(name);
    const bool window = pictures->name == QLatin1String("menudesk");
    for (int size : { 16, 24, 32, 48 })
        pictures->sizes.append(QSize(size, size));
    if (window)
        pictures->sizes.append({ QSize(64, 64), QSize(128, 128) });
    return QIcon(new ResourceIconEngine(std::move(pictures)));
}

} // namespace host
