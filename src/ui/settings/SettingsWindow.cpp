#include "ui/settings/SettingsWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListWidget>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

#include "ui/settings/AboutPane.h"
#include "ui/settings/AccountPane.h"
#include "ui/settings/ActivityPane.h"
#include "ui/settings/DictionaryPane.h"
#include "ui/settings/GeneralPane.h"
#include "ui/settings/RulesPane.h"
#include "ui/settings/StoreFileWatcher.h"
#include "ui/settings/WordsPane.h"

namespace murmurly::ui {

namespace {

const QStringList& paneTitles() {
    static const QStringList titles = {QStringLiteral("General"),  QStringLiteral("Dictionary"), QStringLiteral("Rules"),
                                       QStringLiteral("Words"),    QStringLiteral("Activity"),   QStringLiteral("Account"),
                                       QStringLiteral("About")};
    return titles;
}

// In the desktop's font units, so that the window suits the user's font size.
constexpr int kDefaultWidthInCharacters = 96;
constexpr int kDefaultHeightInLines = 36;
constexpr int kSaveSizeDelayMs = 400;

}  // namespace

const std::vector<std::string>& SettingsWindow::paneNames() {
    static const std::vector<std::string> names = {"general", "dictionary", "rules", "words",
                                                   "activity", "account", "about"};
    return names;
}

SettingsWindow::SettingsWindow(SettingsServices services) : s_(std::move(services)) {
    setWindowTitle(QStringLiteral("%1 Settings").arg(QString::fromUtf8(APP_NAME)));
    setAccessibleName(windowTitle());
    auto* row = new QHBoxLayout(this);
    sections_ = new QListWidget(this);
    sections_->setAccessibleName(QStringLiteral("Sections"));
    sections_->addItems(paneTitles());
    sections_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    sections_->setMaximumWidth(sections_->sizeHintForColumn(0) + 4 * fontMetrics().averageCharWidth());
    row->addWidget(sections_);
    stack_ = new QStackedWidget(this);
    row->addWidget(stack_, 1);
    panes_.assign(paneNames().size(), nullptr);
    for (std::size_t i = 0; i < paneNames().size(); ++i) stack_->addWidget(new QWidget(stack_));
    connect(sections_, &QListWidget::currentRowChanged, this, [this](int index) { select(index); });

    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    watcher_ = new StoreFileWatcher(s_, this);
    saveSize_ = new QTimer(this);
    saveSize_->setSingleShot(true);
    saveSize_->setInterval(kSaveSizeDelayMs);
    connect(saveSize_, &QTimer::timeout, this, [this] {
        s_.defaults.setString(kWindowSizeDefaultsKey,
                              std::to_string(width()) + "x" + std::to_string(height()));
    });

    QSize size = defaultSize();
    if (auto saved = s_.defaults.stringValue(kWindowSizeDefaultsKey)) {
        const QStringList parts = QString::fromStdString(*saved).split(QLatin1Char('x'));
        bool okW = false;
        bool okH = false;
        if (parts.size() == 2) {
            const QSize stored(parts[0].toInt(&okW), parts[1].toInt(&okH));
            if (okW && okH && stored.width() > 0 && stored.height() > 0) size = stored;
        }
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) size = size.boundedTo(screen->availableSize());
    resize(size);
}

SettingsWindow::~SettingsWindow() = default;

QSize SettingsWindow::defaultSize() const {
    const QFontMetrics m = fontMetrics();
    return {m.averageCharWidth() * kDefaultWidthInCharacters, m.lineSpacing() * kDefaultHeightInLines};
}

SettingsPane* SettingsWindow::makePane(int index) {
    switch (index) {
        case 0: return new GeneralPane(s_);
        case 1: return new DictionaryPane(s_);
        case 2: return new RulesPane(s_);
        case 3: return new WordsPane(s_);
        case 4: return new ActivityPane(s_);
        case 5: return new AccountPane(s_);
        default: return new AboutPane(s_);
    }
}

SettingsPane* SettingsWindow::pane(const std::string& name) {
    auto it = std::find(paneNames().begin(), paneNames().end(), name);
    if (it == paneNames().end()) return nullptr;
    const int index = static_cast<int>(it - paneNames().begin());
    auto& slot = panes_[static_cast<std::size_t>(index)];
    if (!slot) {
        slot = makePane(index);
        QWidget* placeholder = stack_->widget(index);
        stack_->insertWidget(index, slot);
        stack_->removeWidget(placeholder);
        placeholder->deleteLater();
        slot->refresh();
    }
    return slot;
}

void SettingsWindow::select(int index) {
    if (index < 0 || index >= static_cast<int>(paneNames().size())) return;
    SettingsPane* p = pane(paneNames()[static_cast<std::size_t>(index)]);
    stack_->setCurrentWidget(p);
    p->refresh();
}

std::string SettingsWindow::currentPane() const {
    const int index = stack_->currentIndex();
    return index >= 0 ? paneNames()[static_cast<std::size_t>(index)] : std::string();
}

void SettingsWindow::showPane(const std::string& name) {
    auto it = std::find(paneNames().begin(), paneNames().end(), name);
    const int index = it == paneNames().end() ? 0 : static_cast<int>(it - paneNames().begin());
    if (sections_->currentRow() == index) select(index);
    else sections_->setCurrentRow(index);
    // A window left open on another desktop comes to this one: shown again, the window manager
    // places it where the user is.
    if (isMinimized()) showNormal();
    else if (isVisible() && !isActiveWindow()) hide();
    show();
    raise();
    activateWindow();
}

void SettingsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) saveSize_->start();
}

}  // namespace murmurly::ui
