#include "platform/linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace murmurly::platform {

QtClipboard::QtClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    connection_ = QObject::connect(clipboard, &QClipboard::changed, [this](QClipboard::Mode mode) {
        // Our own writes were counted when they were made.
        if (mode == QClipboard::Clipboard && !QGuiApplication::clipboard()->ownsClipboard()) ++count_;
    });
}

QtClipboard::~QtClipboard() { QObject::disconnect(connection_); }

bool QtClipboard::isMetaTarget(const std::string& format) {
    return format == "TARGETS" || format == "MULTIPLE" || format == "TIMESTAMP" || format == "SAVE_TARGETS";
}

std::vector<ClipboardItem> QtClipboard::items() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return {};
    ClipboardItem item;
    for (const QString& format : data->formats()) {
        const std::string name = format.toStdString();
        if (isMetaTarget(name)) continue;
        const QByteArray bytes = data->data(format);
        if (bytes.isNull()) continue;
        item.types.emplace_back(name, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    if (item.types.empty()) return {};
    return {item};
}

void QtClipboard::clearContents() {
    // Owning an empty clipboard, rather than giving it up, keeps the next write from racing the
    // notice that the owner went away.
    QGuiApplication::clipboard()->setMimeData(new QMimeData, QClipboard::Clipboard);
    ++count_;
}

bool QtClipboard::setString(const std::string& text) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    ++count_;
    return QGuiApplication::clipboard()->ownsClipboard();
}

void QtClipboard::writeItems(const std::vector<ClipboardItem>& items) {
    // Qt's clipboard holds one item; later items add the formats the first lacks.
    auto* data = new QMimeData;
    for (const auto& item : items) {
        for (const auto& [type, bytes] : item.types) {
            const QString format = QString::fromStdString(type);
            if (data->hasFormat(format)) continue;
            data->setData(format, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
    }
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    ++count_;
}

}  // namespace murmurly::platform
