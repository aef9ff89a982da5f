// The fuzz target's loopback server.
#include "answer_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

namespace {

// Guards servedAnswer, which SetServedAnswer replaces while the serving thread copies it.
std::mutex answerMutex;
std::string servedAnswer;

// Runs on the accepting thread, so connections are served one after another.
void Answer(int connection) {
    timeval bound = {5, 0};  // a client that stops talking is given up
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    char byte = 0;
    // The query's content is ignored; a close, error or timeout before the newline also ends the
    // loop, and the answer is still sent.
    while (byte != '\n' && recv(connection, &byte, 1, 0) == 1) {
    }
    std::string answer;
    {
        // Copying under the lock gives this connection one whole answer and keeps SetServedAnswer
        // from waiting on a slow send.
        std::lock_guard<std::mutex> lock(answerMutex);
        answer = servedAnswer;
    }
    size_t sent = 0;
    while (sent < answer.size()) {
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a process-ending
        // SIGPIPE.
        ssize_t count = send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            break;
        sent += static_cast<size_t>(count);
    }
    // An orderly end: closing with the client's bytes unread would reset the connection.
    shutdown(connection, SHUT_WR);
    char rest[256];
    while (recv(connection, rest, sizeof rest, 0) > 0) {
    }
    close(connection);
}

}  // namespace

int StartAnswerServer() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    // The port stays 0, so the system picks a free one, which getsockname reads back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        listen(listener, 4) ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length)) {
        return 0;
    }
    std::thread([listener] {
        for (;;) {
            int connection = accept(listener, nullptr, nullptr);
            if (connection >= 0) {
                Answer(connection);
            }
        }
    }).detach();
    return ntohs(address.sin_port);
}

void SetServedAnswer(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(answerMutex);
    // The explicit size keeps zero bytes in the answer.
    servedAnswer.assign(reinterpret_cast<const char*>(data), size);
}
