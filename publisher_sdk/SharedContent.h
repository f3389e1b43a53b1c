#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Share contents and their builder (outside the bridge's namespace). Records
// and lists given to a builder are shared, not copied, and a content reads
// its builder's current state on every query.

class LinkContent {
public:
    void setUrl(std::optional<std::string> url) { m_Url = std::move(url); }
    const std::optional<std::string>& getUrl() const { return m_Url; }

private:
    std::optional<std::string> m_Url;
};

class PictureLocalContent {
public:
    void setPath(std::optional<std::string> path) { m_Path = std::move(path); }
    const std::optional<std::string>& getPath() const { return m_Path; }

private:
    std::optional<std::string> m_Path;
};

class PictureUrlContent {
public:
    void setUrl(std::optional<std::string> url) { m_Url = std::move(url); }
    const std::optional<std::string>& getUrl() const { return m_Url; }

private:
    std::optional<std::string> m_Url;
};

class VideoContent {
public:
    void setDescription(std::optional<std::string> description) { m_Description = std::move(description); }
    void setVideoPath(std::optional<std::string> videoPath) { m_VideoPath = std::move(videoPath); }
    const std::optional<std::string>& getDescription() const { return m_Description; }
    const std::optional<std::string>& getVideoPath() const { return m_VideoPath; }

private:
    std::optional<std::string> m_Description;
    std::optional<std::string> m_VideoPath;
};

class SharedContent;

class Builder : public std::enable_shared_from_this<Builder> {
public:
    template <class T>
    using List = std::optional<std::vector<std::shared_ptr<T>>>;

    Builder& setText(std::optional<std::string> text);
    Builder& sharedApp();
    Builder& shareLink(std::shared_ptr<LinkContent> linkContent);
    // An absent picture changes nothing, not even the share type.
    Builder& addPictureLocal(std::shared_ptr<PictureLocalContent> pictureLocalContent);
    Builder& addPictureUrl(std::shared_ptr<PictureUrlContent> pictureUrlContent);
    Builder& addVideo(std::shared_ptr<VideoContent> videoContent);
    // A content that refers to this builder; the builder stays usable. A
    // builder that no shared pointer owns gives a content of its own copy.
    std::shared_ptr<SharedContent> build();

private:
    friend class SharedContent;
    int32_t mSharedType = 0;
    std::optional<std::string> text;
    std::shared_ptr<LinkContent> linkContent;
    std::shared_ptr<VideoContent> videoContent;
    List<PictureUrlContent> pictureUrlList;
    List<PictureLocalContent> pictureLocalList;
};

class SharedContent {
public:
    static constexpr int32_t SHARED_APP = 1;
    static constexpr int32_t SHARED_LINK = 2;
    static constexpr int32_t SHARED_PICTURE_PATH = 3;
    static constexpr int32_t SHARED_PICTURE_URL = 4;
    static constexpr int32_t SHARED_VIDEO = 5;

    static std::shared_ptr<Builder> newBuilder();
    // No builder is an empty one.
    explicit SharedContent(std::shared_ptr<Builder> from);

    int32_t getSharedType() const { return builder->mSharedType; }
    const std::optional<std::string>& getText() const { return builder->text; }
    const std::shared_ptr<LinkContent>& getLinkContent() const { return builder->linkContent; }
    const Builder::List<PictureLocalContent>& getPictureLocalList() const {
        return builder->pictureLocalList;
    }
    const Builder::List<PictureUrlContent>& getPictureUrlList() const { return builder->pictureUrlList; }
    const std::shared_ptr<VideoContent>& getVideoContent() const { return builder->videoContent; }

private:
    std::shared_ptr<Builder> builder;
};
