/*
 * Collects what is to be shared in a builder and wraps it in a content object for the platform
 * layer. Each payload step also sets the share type, so the last one decides what is shared, while
 * payloads from earlier steps stay stored.
 */
#include "publisher_sdk/SharedContent.h"

Builder& Builder::setText(std::optional<std::string> value) {
    text = std::move(value);
    return *this;
}

Builder& Builder::sharedApp() {
    mSharedType = SharedContent::SHARED_APP;
    return *this;
}

// A null link is stored and the type is still set; the Android layer then reports the error.
Builder& Builder::shareLink(std::shared_ptr<LinkContent> value) {
    mSharedType = SharedContent::SHARED_LINK;
    linkContent = std::move(value);
    return *this;
}

Builder& Builder::addPictureLocal(std::shared_ptr<PictureLocalContent> value) {
    // Keeps null out of the list, whose first element is dereferenced unchecked when shared.
    if (!value) return *this;
    mSharedType = SharedContent::SHARED_PICTURE_PATH;
    if (!pictureLocalList) pictureLocalList.emplace();
    pictureLocalList->push_back(std::move(value));
    return *this;
}

Builder& Builder::addPictureUrl(std::shared_ptr<PictureUrlContent> value) {
    if (!value) return *this;
    mSharedType = SharedContent::SHARED_PICTURE_URL;
    if (!pictureUrlList) pictureUrlList.emplace();
    pictureUrlList->push_back(std::move(value));
    return *this;
}

Builder& Builder::addVideo(std::shared_ptr<VideoContent> value) {
    mSharedType = SharedContent::SHARED_VIDEO;
    videoContent = std::move(value);
    return *this;
}

std::shared_ptr<SharedContent> Builder::build() {
    if (auto self = weak_from_this().lock()) return std::make_shared<SharedContent>(std::move(self));
    // A builder no shared pointer owns (on the stack, a copy) may end before
    // the content: the content gets a copy of what it holds now.
    return std::make_shared<SharedContent>(std::make_shared<Builder>(*this));
}

// The builder is never null afterwards, so the getters need no check; an empty one has type 0,
// which shares nothing.
SharedContent::SharedContent(std::shared_ptr<Builder> from)
    : builder(from ? std::move(from) : std::make_shared<Builder>()) {}

std::shared_ptr<Builder> SharedContent::newBuilder() {
    return std::make_shared<Builder>();
}
