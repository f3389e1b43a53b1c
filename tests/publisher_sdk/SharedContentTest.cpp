/*
 * Drives a builder through its chained setters, builds contents from it and reads them back
 * through the getters. The type and the stored values are tracked separately: a later call changes
 * the type without dropping what earlier calls stored. A content built from a newBuilder() builder
 * keeps following that builder, while one built from a builder on the stack keeps the state it had
 * at build().
 */
#include <gtest/gtest.h>

#include "publisher_sdk/SharedContent.h"

TEST(SharedContent, NewBuilderIsEmpty) {
    const auto content = SharedContent::newBuilder()->build();
    // With no type-setting call made the type is 0. Absent text and picture lists read as nullopt,
    // absent link and video contents as null pointers.
    EXPECT_EQ(0, content->getSharedType());
    EXPECT_EQ(std::nullopt, content->getText());
    EXPECT_EQ(nullptr, content->getLinkContent());
    EXPECT_EQ(nullptr, content->getVideoContent());
    EXPECT_EQ(std::nullopt, content->getPictureLocalList());
    EXPECT_EQ(std::nullopt, content->getPictureUrlList());
}

TEST(SharedContent, TheLastTypeSettingCallDecidesAndNothingIsCleared) {
    auto link = std::make_shared<LinkContent>();
    auto local = std::make_shared<PictureLocalContent>();
    auto builder = SharedContent::newBuilder();

    builder->addPictureUrl(nullptr);  // an absent picture changes nothing
    EXPECT_EQ(0, builder->build()->getSharedType());
    EXPECT_EQ(std::nullopt, builder->build()->getPictureUrlList());

    // sharedApp() comes last, so it decides the type, yet the link stored just before it can still
    // be read.
    builder->shareLink(link).sharedApp();
    EXPECT_EQ(SharedContent::SHARED_APP, builder->build()->getSharedType());
    EXPECT_EQ(link, builder->build()->getLinkContent());

    // The same pointer goes in twice and counts twice: the list does not drop duplicates.
    builder->addPictureLocal(local).addPictureLocal(local);
    EXPECT_EQ(SharedContent::SHARED_PICTURE_PATH, builder->build()->getSharedType());
    EXPECT_EQ(2u, builder->build()->getPictureLocalList()->size());

    builder->addPictureUrl(std::make_shared<PictureUrlContent>());
    const auto both = builder->build();
    EXPECT_EQ(SharedContent::SHARED_PICTURE_URL, both->getSharedType());
    EXPECT_TRUE(both->getPictureLocalList() && both->getPictureUrlList());

    // Unlike a null picture, a null video still switches the type. `both` was built before this
    // call and reports the new type all the same.
    builder->addVideo(nullptr);
    EXPECT_EQ(SharedContent::SHARED_VIDEO, both->getSharedType());
    // A null link also sets the type, and it replaces the link stored earlier.
    builder->shareLink(nullptr);
    EXPECT_EQ(SharedContent::SHARED_LINK, both->getSharedType());
    EXPECT_EQ(nullptr, both->getLinkContent());
}

TEST(SharedContent, ContentsReadTheirBuildersCurrentState) {
    auto builder = SharedContent::newBuilder();
    builder->setText("first");
    const auto before = builder->build();
    builder->setText("second");
    const auto after = builder->build();
    EXPECT_EQ("second", before->getText());
    EXPECT_EQ("second", after->getText());
    // Passing nullopt removes the text again, also for contents already built.
    builder->setText(std::nullopt);
    EXPECT_EQ(std::nullopt, before->getText());
}

TEST(SharedContent, BuildersNotMadeByNewBuilderAndAnAbsentBuilderNeverFail) {
    auto link = std::make_shared<LinkContent>();
    // No shared pointer owns this builder, so its contents cannot share ownership of it and must
    // not depend on its later state.
    Builder onStack;
    onStack.shareLink(link).setText("hello");
    const auto content = onStack.build();
    onStack.sharedApp();  // the content holds what the builder held at build()
    EXPECT_EQ(SharedContent::SHARED_LINK, content->getSharedType());
    EXPECT_EQ("hello", content->getText());
    EXPECT_EQ(link, content->getLinkContent());

    const auto original = SharedContent::newBuilder();
    original->addVideo(std::make_shared<VideoContent>());
    // Copying through the pointer gives a builder outside shared ownership that still carries the
    // type set on the first one.
    Builder copy = *original;
    EXPECT_EQ(SharedContent::SHARED_VIDEO, copy.build()->getSharedType());

    const SharedContent none(nullptr);
    EXPECT_EQ(0, none.getSharedType());
    EXPECT_EQ(std::nullopt, none.getText());
    EXPECT_EQ(nullptr, none.getLinkContent());
    EXPECT_EQ(std::nullopt, none.getPictureLocalList());
    EXPECT_EQ(std::nullopt, none.getPictureUrlList());
    EXPECT_EQ(nullptr, none.getVideoContent());
}
