/*
 * Wires one reader's session, step and host into the poller context before the watcher thread
 * starts, and on destruction stops and joins that thread while the members it uses still exist.
 */
#include "production/ReaderWorker.h"

namespace tarvik {

ReaderWorker::ReaderWorker(LineState& line, const QString& reader, std::shared_ptr<JournalSeedSource> journal)
    : step_(line, reader, std::move(journal)), host_(step_) {
    host_.profile = line.config.profile;
    session_.SetReaderName(reader);
    ctx_.host = &host_;
    ctx_.api = line.config.api;
    ctx_.session = &session_;
    ctx_.profile = &host_.profile;
    poller_ = std::make_unique<CardPoller>(ctx_);
    poller_->Start();
}

ReaderWorker::~ReaderWorker() {
    poller_->RequestStop();
    poller_->Join();
}

} // namespace tarvik
