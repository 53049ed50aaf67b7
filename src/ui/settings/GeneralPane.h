#pragma once
// The dictation key, the speech model with each service's key and its check, and the switches:
// consent, cleanup, Polish and its models, screen and draft context, live typing, learning, sounds,
// launch at login, updates, the Bluetooth microphone; and the microphone's state.

#include <vector>

#include "speech/ModelCatalog.h"
#include "ui/settings/SettingsPane.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace murmurly::ui {

class HotkeyButton;

class GeneralPane : public SettingsPane {
public:
    explicit GeneralPane(SettingsServices& services);
    void refresh() override;

    // For tests and the accessibility walk: the "Check" button and verdict of a service.
    QPushButton* checkButton(speech::Provider provider) const;
    QLabel* checkResult(speech::Provider provider) const;
    QLineEdit* keyField(const std::string& settingsKey) const;
    HotkeyButton* hotkeyButton() const { return hotkey_; }
    QComboBox* modelPicker() const { return model_; }
    QCheckBox* flagBox(const std::string& settingsKey) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Flag {
        QCheckBox* box;
        const char* key;
        bool defaultValue;
    };
    struct TextField {
        QLineEdit* edit;
        const char* key;
    };
    struct Check {
        speech::Provider provider;
        QPushButton* button;
        QLabel* result;
        std::vector<const char*> keys;  // the fields the check reads
    };

    // Writes go through the settings store only while its file reads well.
    bool writable();
    void writeText(const char* key, const QString& value);
    QCheckBox* addFlag(QLayout* layout, const QString& label, const char* key, bool defaultValue);
    QLineEdit* addTextField(QFormLayout* form, const QString& label, const char* key, bool secret,
                            const QString& placeholder = {});
    QGroupBox* addServiceBox(const QString& title, speech::Provider provider,
                             const std::vector<std::pair<QString, const char*>>& fields);
    void runCheck(const Check& check);
    std::string modelToCheck(speech::Provider provider) const;
    void fillModels(const std::string& current);

    QWidget* content_;
    HotkeyButton* hotkey_;
    QLabel* hotkeyNote_;
    QComboBox* model_;
    QLabel* modelDetail_;
    QCheckBox* consent_;
    QCheckBox* launchAtLogin_;
    QLabel* microphone_;
    std::vector<Flag> flags_;
    std::vector<TextField> fields_;
    std::vector<Check> checks_;
};

}  // namespace murmurly::ui
