/*
 * Plays the alert sound through one QSoundEffect at a time, looping until it is stopped. Start
 * always stops the previous effect and schedules its deletion before creating the next one. Stop
 * resets current_ to the silent choice, so current_ follows what is loaded.
 */
#include "client/display/sound_player.hpp"

#include <QSoundEffect>
#include <QUrl>
#include <iostream>

namespace vorna::display {

QtAlertSoundPlayer::QtAlertSoundPlayer() = default;

QtAlertSoundPlayer::~QtAlertSoundPlayer() {
    if (effect_) {
        effect_->stop();
    }
}

void QtAlertSoundPlayer::Play(const SoundChoice& choice) {
    if (choice.source == SoundChoice::Source::kSilent) {
        Stop();
        return;
    }
    Start(choice);
}

void QtAlertSoundPlayer::Start(const SoundChoice& choice) {
    Stop();
    // This is set after Stop, because Stop clears current_ back to silent.
    current_ = choice;
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setLoopCount(QSoundEffect::Infinite);
    if (choice.source == SoundChoice::Source::kFile) {
        effect_->setSource(QUrl::fromLocalFile(QString::fromStdString(choice.file.string())));
        // A file that turns out unplayable gives way to the built-in sound.
        QObject::connect(effect_.get(), &QSoundEffect::statusChanged, effect_.get(), [this] {
            // The source check keeps a failed fallback from restarting itself. After the switch,
            // current_ is built-in, so a later error is ignored.
            if (effect_ && effect_->status() == QSoundEffect::Error &&
                current_.source == SoundChoice::Source::kFile) {
                std::cout << "Could not play " << current_.file.string()
                          << "; playing the built-in sound\n";
                Start({SoundChoice::Source::kBuiltIn, {}});
            }
        });
    } else {
        effect_->setSource(QUrl(QString::fromLatin1(kBuiltInSoundUrl)));
    }
    effect_->play();
}

void QtAlertSoundPlayer::Stop() {
    if (effect_) {
        effect_->stop();
        // After this, later signals from the old effect no longer reach this player.
        QObject::disconnect(effect_.get(), nullptr, nullptr, nullptr);
        // Stop may run inside the effect's own signal: let the loop delete it.
        effect_.release()->deleteLater();
    }
    current_ = {};
}

}  // namespace vorna::display
