// A Qt window with a single-line, a multi-line and a password field, driven over stdin for the
// desktop tests. Commands (one per line, text percent-encoded):
//   focus <field>            set <field> <text>         select <field> <utf16 start> <utf16 length>
//   get <field>              copy <text>                clipboard
// Answers on stdout: "ready <pid>", "value <field> <text>", "clipboard <format> <hex>..." ending in
// "clipboard-end", and "changed <field>" whenever a field's text changes.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QString& line) {
    std::fputs((line + "\n").toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString decode(const QString& s) { return QUrl::fromPercentEncoding(s.toUtf8()); }
QString encode(const QString& s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Qt text fields");
    auto* layout = new QVBoxLayout(&window);
    auto* single = new QLineEdit;
    single->setAccessibleName("single");
    auto* multi = new QPlainTextEdit;
    multi->setAccessibleName("multi");
    auto* password = new QLineEdit;
    password->setAccessibleName("password");
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(single);
    layout->addWidget(multi);
    layout->addWidget(password);
    QObject::connect(single, &QLineEdit::textChanged, [] { say("changed single"); });
    QObject::connect(multi, &QPlainTextEdit::textChanged, [] { say("changed multi"); });
    QObject::connect(password, &QLineEdit::textChanged, [] { say("changed password"); });
    window.resize(600, 400);
    window.show();

    auto text = [&](const QString& name) -> QString {
        if (name == "multi") return multi->toPlainText();
        return name == "password" ? password->text() : single->text();
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string raw;
        if (!std::getline(std::cin, raw)) {
            app.quit();
            return;
        }
        const QStringList parts = QString::fromStdString(raw).split(' ');
        const QString command = parts.value(0);
        const QString name = parts.value(1);
        QWidget* field = name == "multi" ? static_cast<QWidget*>(multi) : name == "password" ? password : single;
        if (command == "focus") {
            window.activateWindow();
            field->setFocus();
            say("focused " + name);
        } else if (command == "set") {
            const QString value = decode(parts.value(2));
            if (name == "multi") {
                multi->setPlainText(value);
                multi->moveCursor(QTextCursor::End);
            } else {
                static_cast<QLineEdit*>(field)->setText(value);
            }
            say("set " + name);
        } else if (command == "select") {
            const int start = parts.value(2).toInt();
            const int length = parts.value(3).toInt();
            if (name == "multi") {
                QTextCursor cursor = multi->textCursor();
                cursor.setPosition(start);
                cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                multi->setTextCursor(cursor);
            } else {
                static_cast<QLineEdit*>(field)->setSelection(start, length);
            }
            say("selected " + name);
        } else if (command == "get") {
            say("value " + name + " " + encode(text(name)));
        } else if (command == "copy") {
            auto* data = new QMimeData;
            data->setText(decode(name));
            data->setData("application/x-murmurly-test", QByteArray("\x00\x01\xfe\xff", 4));
            QApplication::clipboard()->setMimeData(data);
            say("copied");
        } else if (command == "clipboard") {
            const QMimeData* data = QApplication::clipboard()->mimeData();
            for (const QString& format : data ? data->formats() : QStringList{}) {
                say("clipboard " + format + " " + QString::fromLatin1(data->data(format).toHex()));
            }
            say("clipboard-end");
        }
    });
    say(QString("ready %1").arg(::getpid()));
    return app.exec();
}
