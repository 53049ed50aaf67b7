#include "ui/settings/GeneralPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

#include "ui/settings/HotkeyButton.h"
#include "ui/settings/StoreFileCheck.h"

namespace murmurly::ui {

namespace {

constexpr const char* kChordCaveat =
    "A key that is also part of shortcuts (Ctrl, Alt) still works for them: a press followed within "
    "0.3 s by another key or a click is taken as the shortcut, not a dictation. Keys you never use "
    "in shortcuts, such as Pause or Scroll Lock, avoid that.";
constexpr const char* kKeepWarmHelp =
    "After you dictate on a Bluetooth headset, its microphone stays on for a minute, so the next "
    "dictation starts at once. Meanwhile the headset plays at call quality and the desktop shows the "
    "microphone in use. Off: each dictation waits a second or two for the headset to switch.";
constexpr const char* kMicrophoneHelp =
    "Murmurly records from the desktop's default input (PulseAudio or PipeWire). Choose the "
    "microphone in the desktop's sound settings.";
constexpr const char* kLearnHelp =
    "When \xE2\x80\x9CLearn my corrections\xE2\x80\x9D is on, the app reads the text of the field you just "
    "dictated into \xE2\x80\x94 via the same accessibility interface it needs to paste \xE2\x80\x94 purely to "
    "spot the word you changed. Only the word pair is saved.";

bool fromEnvironment(const char* key) {
    const char* v = std::getenv(key);
    return v && *v;
}

}  // namespace

GeneralPane::GeneralPane(SettingsServices& services) : SettingsPane(services, QStringLiteral("General")) {
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);

    // --- the dictation key -------------------------------------------------------------------
    auto* keyBox = new QGroupBox(QStringLiteral("Dictation key"), content_);
    auto* keyForm = new QFormLayout(keyBox);
    hotkey_ = new HotkeyButton(keyBox);
    keyForm->addRow(QStringLiteral("Hold to dictate:"), hotkey_);
    hotkeyNote_ = new QLabel(QString::fromUtf8(kChordCaveat), keyBox);
    hotkeyNote_->setWordWrap(true);
    keyForm->addRow(hotkeyNote_);
    hotkey_->onChosen = [this](const std::string& name) {
        if (!writable()) return refresh();
        s_.config.set("HOTKEY", name);
        hotkeyNote_->setText(QString::fromUtf8(kChordCaveat));
        log("Settings: dictation key set to " + name);
    };
    hotkey_->onRefused = [this](const QString& why) { hotkeyNote_->setText(why); };
    column->addWidget(keyBox);

    // --- the speech model and the services' keys ---------------------------------------------
    auto* modelBox = new QGroupBox(QStringLiteral("Speech model"), content_);
    auto* modelForm = new QFormLayout(modelBox);
    model_ = new QComboBox(modelBox);
    model_->setAccessibleName(QStringLiteral("Speech model"));
    modelForm->addRow(QStringLiteral("Model:"), model_);
    modelDetail_ = new QLabel(modelBox);
    modelDetail_->setWordWrap(true);
    modelForm->addRow(modelDetail_);
    connect(model_, &QComboBox::activated, this, [this](int index) {
        const std::string id = ss(model_->itemData(index).toString());
        if (!writable()) return refresh();
        s_.config.set("MODEL", id);
        log("Settings: model set to " + id);
    });
    column->addWidget(modelBox);

    column->addWidget(addServiceBox(QStringLiteral("OpenRouter"), speech::Provider::openRouter,
                                    {{QStringLiteral("API key:"), "OPENROUTER_API_KEY"}}));
    column->addWidget(addServiceBox(QStringLiteral("Google Gemini"), speech::Provider::gemini,
                                    {{QStringLiteral("API key:"), "GEMINI_API_KEY"}}));
    column->addWidget(addServiceBox(QStringLiteral("Soniox"), speech::Provider::soniox,
                                    {{QStringLiteral("API key:"), "SONIOX_API_KEY"}}));
    column->addWidget(addServiceBox(QStringLiteral("iFlytek"), speech::Provider::xfyun,
                                    {{QStringLiteral("App ID:"), "XFYUN_APP_ID"},
                                     {QStringLiteral("API key:"), "XFYUN_API_KEY"},
                                     {QStringLiteral("API secret:"), "XFYUN_API_SECRET"}}));

    // --- privacy and the AI rewrite ----------------------------------------------------------
    auto* aiBox = new QGroupBox(QStringLiteral("AI services"), content_);
    auto* aiColumn = new QVBoxLayout(aiBox);
    consent_ = new QCheckBox(QStringLiteral("Send dictation to AI services"), aiBox);
    aiColumn->addWidget(consent_);
    connect(consent_, &QCheckBox::clicked, this, [this](bool on) {
        if (on) s_.defaults.setBool(kConsentDefaultsKey, true);
        else s_.defaults.remove(kConsentDefaultsKey);
        log(std::string("Settings: consent to send dictation to AI services ") + (on ? "given" : "withdrawn"));
    });
    addFlag(aiColumn, QStringLiteral("Polish before pasting (AI rewrite)"), "POLISH", false);
    auto* polishForm = new QFormLayout;
    aiColumn->addLayout(polishForm);
    addTextField(polishForm, QStringLiteral("Polish model:"), "POLISH_MODEL", false,
                 QString::fromUtf8(Config::kPolishDefaultModel));
    addTextField(polishForm, QStringLiteral("Polish model on request:"), "POLISH_MODEL_STRONG", false,
                 QString::fromUtf8(Config::kPolishStrongDefaultModel));
    addFlag(aiColumn, QStringLiteral("Polish sees a screenshot of the window (screen context)"), "SCREEN_CONTEXT", false);
    addFlag(aiColumn, QStringLiteral("Continue my draft (Polish reads the field)"), "DRAFTCONTEXT", false);
    column->addWidget(aiBox);

    // --- dictation ---------------------------------------------------------------------------
    auto* dictationBox = new QGroupBox(QStringLiteral("Dictation"), content_);
    auto* dictationColumn = new QVBoxLayout(dictationBox);
    addFlag(dictationColumn, QStringLiteral("Clean up speech (fillers, stutters)"), "CLEANUP", true);
    addFlag(dictationColumn, QStringLiteral("Type while I speak (live typing)"), "LIVE_TYPING", true);
    addFlag(dictationColumn, QStringLiteral("Learn my corrections"), "AUTOLEARN", true);
    auto* learnHelp = new QLabel(QString::fromUtf8(kLearnHelp), dictationBox);
    learnHelp->setWordWrap(true);
    dictationColumn->addWidget(learnHelp);
    addFlag(dictationColumn, QStringLiteral("Play sounds"), "SOUNDS", true);
    column->addWidget(dictationBox);

    // --- the app -----------------------------------------------------------------------------
    auto* appBox = new QGroupBox(QStringLiteral("App"), content_);
    auto* appColumn = new QVBoxLayout(appBox);
    launchAtLogin_ = new QCheckBox(QStringLiteral("Launch at login"), appBox);
    appColumn->addWidget(launchAtLogin_);
    connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool on) {
        s_.config.setLaunchAtLogin(on);
        refresh();
    });
    addFlag(appColumn, QStringLiteral("Check for updates once a day"), "UPDATES", true);
    column->addWidget(appBox);

    // --- the microphone ----------------------------------------------------------------------
    auto* micBox = new QGroupBox(QStringLiteral("Microphone"), content_);
    auto* micColumn = new QVBoxLayout(micBox);
    microphone_ = new QLabel(micBox);
    microphone_->setAccessibleName(QStringLiteral("Microphone status"));
    micColumn->addWidget(microphone_);
    auto* micHelp = new QLabel(QString::fromUtf8(kMicrophoneHelp), micBox);
    micHelp->setWordWrap(true);
    micColumn->addWidget(micHelp);
    addFlag(micColumn, QStringLiteral("Keep a Bluetooth mic ready"), "BT_KEEP_WARM", true);
    auto* warmHelp = new QLabel(QString::fromUtf8(kKeepWarmHelp), micBox);
    warmHelp->setWordWrap(true);
    micColumn->addWidget(warmHelp);
    column->addWidget(micBox);
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content_);
    layout_->addWidget(scroll, 1);

    observe(notifications::settingsChanged);
}

QCheckBox* GeneralPane::addFlag(QLayout* layout, const QString& label, const char* key, bool defaultValue) {
    auto* box = new QCheckBox(label, layout->parentWidget() ? layout->parentWidget() : content_);
    layout->addWidget(box);
    flags_.push_back({box, key, defaultValue});
    connect(box, &QCheckBox::clicked, this, [this, key](bool on) {
        if (!writable()) return refresh();
        s_.config.setFlag(key, on);
    });
    return box;
}

QLineEdit* GeneralPane::addTextField(QFormLayout* form, const QString& label, const char* key, bool secret,
                                     const QString& placeholder) {
    auto* edit = new QLineEdit(form->parentWidget() ? form->parentWidget() : content_);
    QString name = label;
    name.chop(1);  // the colon
    edit->setAccessibleName(name);
    if (secret) edit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    edit->setPlaceholderText(fromEnvironment(key) ? QStringLiteral("From the environment (%1)").arg(QLatin1String(key))
                                                  : placeholder);
    edit->setClearButtonEnabled(true);
    form->addRow(label, edit);
    fields_.push_back({edit, key});
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, key] { writeText(key, edit->text()); });
    return edit;
}

QGroupBox* GeneralPane::addServiceBox(const QString& title, speech::Provider provider,
                                      const std::vector<std::pair<QString, const char*>>& fields) {
    auto* box = new QGroupBox(title, content_);
    auto* form = new QFormLayout(box);
    Check check{provider, nullptr, nullptr, {}};
    for (const auto& [label, key] : fields) {
        QLineEdit* edit = addTextField(form, label, key, true);
        edit->setAccessibleName(title + QLatin1Char(' ') + edit->accessibleName());
        check.keys.push_back(key);
    }
    auto* row = new QHBoxLayout;
    check.button = new QPushButton(QStringLiteral("Check"), box);
    check.button->setAccessibleName(QStringLiteral("Check %1 key").arg(title));
    check.result = new QLabel(box);
    check.result->setWordWrap(true);
    check.result->setAccessibleName(QStringLiteral("%1 key check").arg(title));
    check.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(check.button);
    row->addWidget(check.result, 1);
    form->addRow(row);
    checks_.push_back(check);
    connect(check.button, &QPushButton::clicked, this, [this, provider] {
        for (const auto& c : checks_) {
            if (c.provider == provider) runCheck(c);
        }
    });
    return box;
}

bool GeneralPane::writable() {
    auto problem = StoreFileCheck::settingsProblem(s_.config.envURL());
    setProblem(problem);
    content_->setEnabled(!problem);
    return !problem;
}

void GeneralPane::writeText(const char* key, const QString& value) {
    const std::string text = ss(value.trimmed());
    if (s_.config.text(key).value_or("") == text) return;
    if (!writable()) return refresh();
    s_.config.set(key, text);
}

std::string GeneralPane::modelToCheck(speech::Provider provider) const {
    const std::string current = s_.config.model();
    if (speech::providerFor(current) == provider) return current;
    for (const auto& m : speech::ModelCatalog::choices()) {
        if (speech::providerFor(m.id) == provider) return m.id;
    }
    return current;
}

void GeneralPane::runCheck(const Check& check) {
    // The check reads the key from the settings: what is in the fields is saved first.
    for (const auto& f : fields_) {
        for (const char* key : check.keys) {
            if (f.key == key) writeText(key, f.edit->text());
        }
    }
    if (!s_.keyCheck) {
        check.result->setText(QStringLiteral("Key checks are not available in this build."));
        return;
    }
    QLabel* result = check.result;
    // The verdict may come after the pane is gone.
    auto alive = std::make_shared<bool>(true);
    connect(result, &QObject::destroyed, [alive] { *alive = false; });
    s_.keyCheck->check(check.provider, modelToCheck(check.provider), [result, alive](const std::string& text) {
        if (*alive) result->setText(qs(text));
    });
}

void GeneralPane::fillModels(const std::string& current) {
    QSignalBlocker block(model_);
    model_->clear();
    int selected = -1;
    for (const auto& m : speech::ModelCatalog::choices()) {
        if (m.id == current) selected = model_->count();
        model_->addItem(qs(m.title), qs(m.id));
    }
    if (selected < 0) {
        selected = model_->count();
        model_->addItem(qs(current + " (custom)"), qs(current));
    }
    model_->setCurrentIndex(selected);
}

void GeneralPane::refresh() {
    const bool ok = writable();
    (void)ok;  // the controls show what could be read either way
    const Config& config = s_.config;
    hotkey_->setKeyName(config.hotkey());
    const std::string model = config.model();
    fillModels(model);
    QString detail = qs(speech::ModelCatalog::detail(model));
    if (fromEnvironment("HUSHNOTE_MODEL")) detail += QStringLiteral(" (HUSHNOTE_MODEL in the environment chooses it.)");
    modelDetail_->setText(detail);
    for (const auto& f : flags_) {
        QSignalBlocker block(f.box);
        // POLISH is off when absent, like every flag given its own default here.
        f.box->setChecked(config.flag(f.key, f.defaultValue));
    }
    for (const auto& f : fields_) {
        // A field being typed in keeps what the user typed.
        if (f.edit->hasFocus() && f.edit->isModified()) continue;
        QSignalBlocker block(f.edit);
        const QString stored = qs(config.text(f.key).value_or(""));
        if (f.edit->text() != stored) f.edit->setText(stored);
        f.edit->setModified(false);
    }
    {
        QSignalBlocker block(consent_);
        consent_->setChecked(s_.defaults.boolValue(kConsentDefaultsKey).value_or(false));
    }
    {
        QSignalBlocker block(launchAtLogin_);
        launchAtLogin_->setChecked(config.launchAtLogin());
    }
}

void GeneralPane::showEvent(QShowEvent* event) {
    SettingsPane::showEvent(event);
    // Asked when the pane comes up, not at every change of a setting: the audio system is a
    // round trip away.
    microphone_->setText(s_.actions ? QStringLiteral("Microphone: ") + qs(s_.actions->microphoneStatus())
                                    : QStringLiteral("Microphone: not known in this build."));
}

QPushButton* GeneralPane::checkButton(speech::Provider provider) const {
    for (const auto& c : checks_) {
        if (c.provider == provider) return c.button;
    }
    return nullptr;
}

QLabel* GeneralPane::checkResult(speech::Provider provider) const {
    for (const auto& c : checks_) {
        if (c.provider == provider) return c.result;
    }
    return nullptr;
}

QLineEdit* GeneralPane::keyField(const std::string& settingsKey) const {
    for (const auto& f : fields_) {
        if (settingsKey == f.key) return f.edit;
    }
    return nullptr;
}

QCheckBox* GeneralPane::flagBox(const std::string& settingsKey) const {
    for (const auto& f : flags_) {
        if (settingsKey == f.key) return f.box;
    }
    return nullptr;
}

}  // namespace murmurly::ui
