#include "ui/settings/AccountPane.h"

#include <QVBoxLayout>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <algorithm>
#include <chrono>

namespace murmurly::ui {

namespace {

QString kindTitle(const std::string& kind) {
    if (kind == "env") return QStringLiteral("settings and keys");
    if (kind == "replacements") return QStringLiteral("rules");
    if (kind == "vocabulary") return QStringLiteral("dictionary");
    if (kind == "history") return QStringLiteral("history");
    return QString::fromStdString(kind);
}

}  // namespace

AccountPane::AccountPane(SettingsServices& services) : SettingsPane(services, QStringLiteral("Account")) {
    addText(QStringLiteral("Sign in to keep your settings, keys, dictionary, rules and history the same on every "
                           "computer you use."));
    state_ = addText(QString());
    state_->setAccessibleName(QStringLiteral("Account state"));
    synced_ = addText(QString());
    synced_->setAccessibleName(QStringLiteral("Kept in step"));
    lastSync_ = addText(QString());
    lastSync_->setAccessibleName(QStringLiteral("Last sync"));
    auto* buttons = new QHBoxLayout;
    signIn_ = new QPushButton(QStringLiteral("Sign In\xE2\x80\xA6"), this);
    signIn_->setAccessibleName(QStringLiteral("Sign In"));
    signOut_ = new QPushButton(QStringLiteral("Sign Out"), this);
    buttons->addWidget(signIn_);
    buttons->addWidget(signOut_);
    buttons->addStretch(1);
    layout_->addLayout(buttons);
    layout_->addStretch(1);
    connect(signIn_, &QPushButton::clicked, this, [this] {
        if (s_.account) s_.account->signIn();
    });
    connect(signOut_, &QPushButton::clicked, this, [this] {
        if (s_.account) s_.account->signOut();
    });
    observe(notifications::accountChanged);
}

void AccountPane::refresh() {
    if (!s_.account) {
        state_->setText(QStringLiteral("Account sync is not available in this build."));
        synced_->clear();
        lastSync_->clear();
        signIn_->setEnabled(false);
        signOut_->setEnabled(false);
        return;
    }
    const AccountStatus status = s_.account->status();
    signIn_->setVisible(!status.signedIn);
    signOut_->setVisible(status.signedIn);
    signIn_->setEnabled(true);
    signOut_->setEnabled(true);
    if (!status.signedIn) {
        state_->setText(QStringLiteral("Not signed in."));
        synced_->clear();
        lastSync_->clear();
        return;
    }
    state_->setText(status.email.empty() ? QStringLiteral("Signed in.")
                                         : QStringLiteral("Signed in as %1.").arg(qs(status.email)));
    QStringList kinds;
    for (const char* kind : {"env", "replacements", "vocabulary", "history"}) {
        if (std::find(status.syncedKinds.begin(), status.syncedKinds.end(), kind) != status.syncedKinds.end())
            kinds << kindTitle(kind);
    }
    synced_->setText(kinds.isEmpty() ? QStringLiteral("Nothing is in step yet.")
                                     : QStringLiteral("In step: %1.").arg(kinds.join(QStringLiteral(", "))));
    QString sync;
    if (status.lastSync) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(status.lastSync->time_since_epoch()).count();
        sync = QStringLiteral("Last synced %1.").arg(QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat));
    } else {
        sync = QStringLiteral("Not synced yet.");
    }
    if (status.lastError) sync += QStringLiteral(" The last sync failed: %1").arg(qs(*status.lastError));
    lastSync_->setText(sync);
}

}  // namespace murmurly::ui
