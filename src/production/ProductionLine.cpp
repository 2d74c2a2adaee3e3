#include "production/ProductionLine.h"

#include "production/ReaderFollower.h"
#include "production/ReaderWorker.h"

namespace tarvik {

ProductionLine::ProductionLine(ProductionLineConfig config, IProductionSink& sink)
    : state_(std::move(config), sink) {}

ProductionLine::~ProductionLine() {
    Stop();
}

// In follow mode the follower makes the workers as readers come, and the fixed list stays empty.
void ProductionLine::Start() {
    const ProductionLineConfig& config = state_.config;
    if (config.followReaders) {
        follower_ = std::make_unique<ReaderFollower>(state_);
        follower_->Start();
        return;
    }
    // One reader uses the journal source it was given on its worker's thread; several each get their own.
    const bool several = config.readers.size() > 1;
    for (const QString& reader : config.readers) {
        fixed_.push_back(std::make_unique<ReaderWorker>(
            state_, reader, config.journal && several ? config.journal->Another() : config.journal));
    }
}

// Every worker is asked to stop before any is joined, so all wind down together rather than one
// after the other. A second call, such as the destructor's after Stop, finds nothing left to stop.
void ProductionLine::Stop() {
    if (follower_)
        follower_->Stop();
    follower_.reset();
    for (auto& w : fixed_)
        w->RequestStop();
    for (auto& w : fixed_)
        w->Join();
    fixed_.clear();
}

std::shared_ptr<JournalOutage> ProductionLine::OutageFor(IProductionSink& sink,
                                                         std::function<bool()> stopping) {
    return std::make_shared<JournalOutage>(
        [&sink](JournalOutage::Change change, const QString& text) {
            if (change == JournalOutage::Change::Lost)
                sink.JournalUnanswered(text);
            else
                sink.JournalAnswersAgain(text);
        },
        std::move(stopping));
}

} // namespace tarvik
