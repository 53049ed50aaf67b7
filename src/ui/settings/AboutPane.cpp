#include "ui/settings/AboutPane.h"

#include <QVBoxLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace murmurly::ui {

AboutPane::AboutPane(SettingsServices& services) : SettingsPane(services, QStringLiteral("About")) {
    version_ = addText(QString());
    version_->setAccessibleName(QStringLiteral("Version"));
    auto* actions = new QHBoxLayout;
    updates_ = new QPushButton(QStringLiteral("Check for Updates\xE2\x80\xA6"), this);
    updates_->setAccessibleName(QStringLiteral("Check for Updates"));
    auto* folder = new QPushButton(QStringLiteral("Open Settings Folder"), this);
    auto* file = new QPushButton(QStringLiteral("Open Settings File"), this);
    actions->addWidget(updates_);
    actions->addWidget(folder);
    actions->addWidget(file);
    actions->addStretch(1);
    layout_->addLayout(actions);

    auto* logTitle = new QLabel(QStringLiteral("The end of the log (%1)").arg(qs(s_.config.logURL().filename().string())), this);
    layout_->addWidget(logTitle);
    log_ = new QPlainTextEdit(this);
    log_->setReadOnly(true);
    log_->setAccessibleName(QStringLiteral("Log"));
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout_->addWidget(log_, 1);
    auto* logButtons = new QHBoxLayout;
    auto* reload = new QPushButton(QStringLiteral("Refresh Log"), this);
    logButtons->addWidget(reload);
    logButtons->addStretch(1);
    layout_->addLayout(logButtons);
    logTitle->setBuddy(log_);

    connect(updates_, &QPushButton::clicked, this, [this] {
        if (s_.actions) s_.actions->checkForUpdates();
    });
    connect(folder, &QPushButton::clicked, this, [this] {
        if (!s_.workspace.openFile(s_.config.dir().string())) log("Settings: no program opens " + s_.config.dir().string());
    });
    connect(file, &QPushButton::clicked, this, [this] {
        if (!s_.workspace.openFile(s_.config.envURL().string())) log("Settings: no program opens " + s_.config.envURL().string());
    });
    connect(reload, &QPushButton::clicked, this, [this] { refresh(); });
}

void AboutPane::refresh() {
    version_->setText(QStringLiteral("%1 %2 \xE2\x80\x94 settings in %3")
                          .arg(QString::fromUtf8(APP_NAME), qs(Config::appVersion()), qs(s_.config.dir().string())));
    updates_->setEnabled(s_.actions && s_.actions->hasUpdateCheck());
    log_->setPlainText(qs(s_.config.logTail(kLogTailBytes)));
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

}  // namespace murmurly::ui
