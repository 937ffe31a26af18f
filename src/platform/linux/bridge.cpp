#include "platform/linux/bridge.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/posix/file_descriptor.h"

namespace clipdump::platform {

bool ProvenBridged(BridgeEvidence& evidence) {
    // One look, as soon as it can be had: a bridge lets go of the pipe once
    // it has ended the text, whole or cut.
    return evidence.DisplayNamed() && evidence.CompositorAnswers() && evidence.CompositorHoldsPipe() &&
           evidence.DisplayIsCompositors() && evidence.ClientHoldsClipboard();
}

namespace {

// A file as /proc names what a descriptor links to: "pipe:[INODE]",
// "socket:[INODE]".
struct FileLink {
    char text[40] = "";
};

FileLink LinkOf(const char* kind, unsigned long inode) {
    FileLink link;
    std::snprintf(link.text, sizeof link.text, "%s:[%lu]", kind, inode);
    return link;
}

// Past this many descriptors, a process is taken to hold none of those
// still not found.
constexpr int kMostFilesLooked = 1 << 16;

// Marks in `found` each of `wanted` that process `pid` holds. False where
// its descriptors cannot be read (another user's process, no /proc).
bool LookThrough(pid_t pid, std::span<const FileLink> wanted, bool* found) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/fd", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* const folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return false;
    }
    for (int looked = 0; looked < kMostFilesLooked; ++looked) {
        const dirent* entry = readdir(folder);
        if (entry == nullptr) break;
        if (entry->d_name[0] == '.') continue;
        char link[sizeof(FileLink::text)];
        const ssize_t length = readlinkat(dirfd(folder), entry->d_name, link, sizeof link - 1);
        if (length <= 0) continue;
        link[length] = '\0';
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (std::strcmp(link, wanted[i].text) == 0) found[i] = true;
        }
    }
    closedir(folder);
    return true;
}

bool Holds(pid_t pid, const FileLink& wanted) {
    bool found = false;
    return LookThrough(pid, {&wanted, 1}, &found) && found;
}

// The inode of the socket at the other end of Unix socket `socket`, as the
// kernel's socket diagnostics give it; 0 where they cannot be had.
unsigned long PeerSocketInode(int socket) {
    struct stat status{};
    if (fstat(socket, &status) != 0) return 0;
    const posix::FileDescriptor diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag) return 0;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } asked{};
    asked.header.nlmsg_len = sizeof asked;
    asked.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    asked.header.nlmsg_flags = NLM_F_REQUEST;
    asked.request.sdiag_family = AF_UNIX;
    asked.request.udiag_ino = static_cast<unsigned>(status.st_ino);
    asked.request.udiag_show = UDIAG_SHOW_PEER;
    asked.request.udiag_cookie[0] = INET_DIAG_NOCOOKIE;
    asked.request.udiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (send(diag.get(), &asked, sizeof asked, 0) != static_cast<ssize_t>(sizeof asked)) return 0;
    // The kernel answers within the send.
    alignas(nlmsghdr) char answer[512];
    const ssize_t length = recv(diag.get(), answer, sizeof answer, MSG_DONTWAIT);
    if (length < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(unix_diag_msg)))) return 0;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len > static_cast<std::size_t>(length) ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
        return 0;
    }
    const char* at = static_cast<const char*>(NLMSG_DATA(header)) + NLMSG_ALIGN(sizeof(unix_diag_msg));
    const char* const end = answer + header->nlmsg_len;
    while (at + sizeof(nlattr) <= end) {
        nlattr attribute;
        std::memcpy(&attribute, at, sizeof attribute);
        if (attribute.nla_len < sizeof attribute || attribute.nla_len > end - at) return 0;
        if (attribute.nla_type == UNIX_DIAG_PEER && attribute.nla_len >= NLA_HDRLEN + sizeof(std::uint32_t)) {
            std::uint32_t inode;
            std::memcpy(&inode, at + NLA_HDRLEN, sizeof inode);
            return inode;
        }
        at += NLA_ALIGN(attribute.nla_len);
    }
    return 0;
}

// The parent of process `pid`, from its stat (its fourth field, after the
// command's name, which may hold spaces and parentheses); 0 where unknown.
pid_t ParentOf(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const posix::FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    char stat[128];
    const ssize_t length = read(fd.get(), stat, sizeof stat - 1);
    if (length <= 0) return 0;
    stat[length] = '\0';
    const char* const name_end = std::strrchr(stat, ')');
    int parent = 0;
    if (name_end == nullptr || std::sscanf(name_end + 1, " %*c %d", &parent) != 1) return 0;
    return parent;
}

// Past this many processes, the compositor is taken not to be among those
// still not looked at.
constexpr int kMostProcessesLooked = 1 << 16;

}  // namespace

pid_t CompositorProcess(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return 0;
    const unsigned long serving = PeerSocketInode(socket);
    // Without the diagnostics, only the socket's maker can be trusted: a
    // child of it may be any application it started.
    if (serving == 0) return peer.pid;
    const FileLink link = LinkOf("socket", serving);
    if (Holds(peer.pid, link)) return peer.pid;
    DIR* const processes = opendir("/proc");
    if (processes == nullptr) return 0;
    pid_t found = 0;
    for (int looked = 0; looked < kMostProcessesLooked && found == 0; ++looked) {
        const dirent* entry = readdir(processes);
        if (entry == nullptr) break;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const pid_t child = std::atoi(entry->d_name);
        if (ParentOf(child) == peer.pid && Holds(child, link)) found = child;
    }
    closedir(processes);
    return found;
}

bool HoldsFileOf(pid_t pid, int fd) {
    struct stat status{};
    if (fd < 0 || fstat(fd, &status) != 0) return false;
    const char* kind = S_ISFIFO(status.st_mode) ? "pipe" : S_ISSOCK(status.st_mode) ? "socket" : nullptr;
    return kind != nullptr && Holds(pid, LinkOf(kind, status.st_ino));
}

bool ListensOnlyThrough(int number, pid_t pid) {
    char file_name[64];
    char abstract_name[sizeof file_name + 1];
    std::snprintf(file_name, sizeof file_name, "/tmp/.X11-unix/X%d", number);
    std::snprintf(abstract_name, sizeof abstract_name, "@%s", file_name);
    // The listening sockets of that name, from the table of this network
    // namespace's Unix sockets: "Num RefCount Protocol Flags Type St Inode
    // Path", one a line, the flags in hex.
    constexpr unsigned kListening = 1u << 16;  // __SO_ACCEPTCON
    constexpr int kMostSockets = 8;
    FileLink sockets[kMostSockets];
    int count = 0;
    const posix::FileDescriptor fd(open("/proc/net/unix", O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char buffer[16 << 10];
    std::size_t held = 0;
    for (;;) {
        const ssize_t length = read(fd.get(), buffer + held, sizeof buffer - 1 - held);
        if (length < 0) return false;
        held += static_cast<std::size_t>(length);
        buffer[held] = '\0';
        char* line = buffer;
        for (char* end; (end = std::strchr(line, '\n')) != nullptr; line = end + 1) {
            *end = '\0';
            unsigned flags = 0;
            unsigned long inode = 0;
            int path_at = 0;
            if (std::sscanf(line, "%*s %*s %*s %x %*s %*s %lu %n", &flags, &inode, &path_at) != 2 || path_at == 0 ||
                (flags & kListening) == 0) {
                continue;
            }
            const char* path = line + path_at;
            if (std::strcmp(path, file_name) != 0 && std::strcmp(path, abstract_name) != 0) continue;
            if (count == kMostSockets) return false;
            sockets[count++] = LinkOf("socket", inode);
        }
        // A line longer than the buffer holds no socket of the display's.
        const std::size_t rest = held - static_cast<std::size_t>(line - buffer);
        if (length == 0) break;
        if (rest == sizeof buffer - 1) {
            held = 0;
        } else {
            std::memmove(buffer, line, rest);
            held = rest;
        }
    }
    if (count == 0) return false;
    bool found[kMostSockets] = {};
    if (!LookThrough(pid, {sockets, static_cast<std::size_t>(count)}, found)) return false;
    for (int i = 0; i < count; ++i) {
        if (!found[i]) return false;
    }
    return true;
}

}  // namespace clipdump::platform
