#pragma once
// The cloud account: signed in or not, the e-mail, what is kept in step, the last sync and its
// error, sign in and out. Shows that sync is not available when the build has no account service.

#include "ui/settings/SettingsPane.h"

class QLabel;
class QPushButton;

namespace murmurly::ui {

class AccountPane : public SettingsPane {
public:
    explicit AccountPane(SettingsServices& services);
    void refresh() override;

    QPushButton* signInButton() const { return signIn_; }
    QPushButton* signOutButton() const { return signOut_; }
    QLabel* stateLabel() const { return state_; }

private:
    QLabel* state_;
    QLabel* synced_;
    QLabel* lastSync_;
    QPushButton* signIn_;
    QPushButton* signOut_;
};

}  // namespace murmurly::ui
