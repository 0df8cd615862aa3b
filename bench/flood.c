// The connect-and-reset flood of bench/server.mjs, and the plain accept
// loop it is measured against.
//   flood serve                     accepts and closes on one thread, for
//                                   ever, on a port it prints
//   flood hit PORT SECONDS THREADS  connects and resets at once, on each
//                                   thread, for SECONDS; prints the
//                                   connections made, per second, and the
//                                   connect times' median, 99th percentile
//                                   and maximum in ms
// A connection the listener's queue has no room for waits for SYN
// retransmits: its connect takes a second or more.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static struct sockaddr_in loopback(int port) {
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

static int serve(void) {
  struct sockaddr_in a = loopback(0);
  socklen_t n = sizeof a;
  int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (l < 0 || bind(l, (struct sockaddr*)&a, sizeof a) != 0 || listen(l, 65535) != 0 ||
      getsockname(l, (struct sockaddr*)&a, &n) != 0) {
    perror("flood serve");
    return 1;
  }
  printf("%d\n", ntohs(a.sin_port));
  fflush(stdout);
  for (;;) {
    int c = accept4(l, NULL, NULL, SOCK_CLOEXEC);
    if (c >= 0) close(c);
  }
}

struct job {
  int port;
  double start, until;
  long made;      // within the time
  long count;     // connect times recorded
  long failed;
  float* ms;
  long room;
};

static void* hit(void* arg) {
  struct job* j = arg;
  struct sockaddr_in a = loopback(j->port);
  struct linger reset = {1, 0};
  struct timeval limit = {15, 0};  // a connect waits no longer
  while (now() < j->until) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) { j->failed++; continue; }
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    double t0 = now();
    if (connect(s, (struct sockaddr*)&a, sizeof a) == 0) {
      double t1 = now();
      if (t1 < j->until) j->made++;
      if (j->count == j->room) {
        j->room *= 2;
        j->ms = realloc(j->ms, j->room * sizeof *j->ms);
        if (!j->ms) abort();
      }
      j->ms[j->count++] = (float)((t1 - t0) * 1000);
    } else {
      j->failed++;
    }
    setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(s);
  }
  return NULL;
}

static int by_value(const void* a, const void* b) {
  float x = *(const float*)a, y = *(const float*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "serve") == 0) return serve();
  if (argc != 5 || strcmp(argv[1], "hit") != 0) {
    fprintf(stderr, "usage: flood serve | flood hit PORT SECONDS THREADS\n");
    return 2;
  }
  int port = atoi(argv[2]), threads = atoi(argv[4]);
  double seconds = atof(argv[3]);
  struct job* jobs = calloc(threads, sizeof *jobs);
  pthread_t* ids = calloc(threads, sizeof *ids);
  double start = now();
  for (int i = 0; i < threads; i++) {
    jobs[i] = (struct job){port, start, start + seconds, 0, 0, 0, malloc(65536 * sizeof(float)), 65536};
    pthread_create(&ids[i], NULL, hit, &jobs[i]);
  }
  long made = 0, count = 0, failed = 0;
  for (int i = 0; i < threads; i++) {
    pthread_join(ids[i], NULL);
    made += jobs[i].made;
    count += jobs[i].count;
    failed += jobs[i].failed;
  }
  float* all = malloc((count ? count : 1) * sizeof *all);
  long at = 0;
  for (int i = 0; i < threads; i++) {
    memcpy(all + at, jobs[i].ms, jobs[i].count * sizeof *all);
    at += jobs[i].count;
  }
  qsort(all, count, sizeof *all, by_value);
  float p50 = count ? all[count / 2] : 0, p99 = count ? all[count * 99 / 100] : 0;
  float max = count ? all[count - 1] : 0;
  printf("%ld %.0f %.3f %.3f %.3f %ld\n", made, made / seconds, p50, p99, max, failed);
  return 0;
}
