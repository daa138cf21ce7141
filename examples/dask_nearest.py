#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The nearest words of many keys on a Dask cluster: a command line over
wordmatch.dask.nearest_many, printing KEY<TAB>WORD<TAB>DISTANCE as
wordfind -f does."""
import argparse
import contextlib
import os
import sys

# Exit statuses, as wordfind's.
EXIT_OK = 0
EXIT_ERROR = 2

USAGE_END = """
Files are read one word a line, as UTF-8 (a stray byte kept as one character);
empty lines are no words. With no --scheduler, a LocalCluster of --workers
worker processes runs on this machine. With --bag the workers read LIST
themselves, in --shards blocks, so that this process never holds it: on a
real cluster LIST must then be at the same path on every worker.
"""


# The options that give nearest_many's arguments.
OPTIONS = {"k": "-n", "limit": "-d", "max_length": "--max-length", "shards": "--shards",
           "threads": "--threads"}


def lines(path):
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        return [w.rstrip("\r") for w in f.read().split("\n") if w.rstrip("\r")]


def read_on_workers(path, shards):
    """LIST as a bag of words, shards blocks of it, read by the workers."""
    import dask.bag as db

    block = max(1, -(-os.path.getsize(path) // shards))
    text = db.read_text(path, blocksize=block, encoding="utf-8", errors="surrogateescape")
    return text.map(lambda line: line.rstrip("\n").rstrip("\r")).filter(bool)


def main(argv=None):
    parser = argparse.ArgumentParser(
        description=__doc__, epilog=USAGE_END,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("keys", metavar="KEYS", help="a file of keys, one a line")
    parser.add_argument("words", metavar="LIST", help="a file of words, one a line")
    parser.add_argument("-n", type=int, default=10, metavar="N",
                        help="at most N words a key (10; 0 for all within the limit)")
    parser.add_argument("-d", type=int, metavar="D",
                        help="the most edits (by default each key's threshold)")
    parser.add_argument("-i", action="store_true", help="fold case")
    parser.add_argument("--max-length", type=int, metavar="N",
                        help="compare the first N characters of each word and key alone")
    parser.add_argument("--transpositions", action="store_true",
                        help="count the swap of two adjacent characters as one edit (the "
                             "optimal string alignment distance)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the cluster's scheduler, as tcp://HOST:8786")
    parser.add_argument("--workers", type=int, default=2, metavar="N",
                        help="worker processes of the LocalCluster (2)")
    parser.add_argument("--shards", type=int, metavar="N",
                        help="split LIST into N shards (1; with --bag, 8)")
    parser.add_argument("--bag", action="store_true", help="the workers read LIST themselves")
    parser.add_argument("--threads", type=int, default=1, metavar="N",
                        help="threads a task searches on (1; 0 for the worker's CPUs)")
    parser.add_argument("--timeout", type=float, default=10, metavar="SECONDS",
                        help="how long to wait for the scheduler (10)")
    args = parser.parse_args(argv)
    if not args.timeout > 0:
        parser.error("--timeout must be more than 0")
    try:
        return search(parser, args)
    except OSError as error:
        # One line, as grep has it: PROGRAM: FILE: reason, or what else failed.
        if error.filename is not None and error.strerror:
            message = "%s: %s" % (error.filename, error.strerror)
        else:
            message = str(error)
        print("%s: %s" % (parser.prog, message), file=sys.stderr)
        return EXIT_ERROR


def search(parser, args):
    """The run after the options: the files read, the cluster reached, the
    words found and printed."""
    # The files first, so that a missing one is said before a cluster starts.
    keys = lines(args.keys)
    words = None
    if args.bag:
        os.stat(args.words)
    else:
        words = lines(args.words)

    from distributed import Client, LocalCluster

    from wordmatch.dask import nearest_many

    with contextlib.ExitStack() as stack:
        if args.scheduler:
            try:
                client = stack.enter_context(Client(args.scheduler, timeout=args.timeout))
            except (OSError, ValueError) as error:
                raise OSError("cannot reach the scheduler: %s" % error) from None
        else:
            cluster = stack.enter_context(LocalCluster(
                n_workers=args.workers, threads_per_worker=1, processes=True,
                dashboard_address=None))
            client = stack.enter_context(Client(cluster, timeout=args.timeout))
        if args.bag:
            words = read_on_workers(args.words, args.shards or 8)
        try:
            found = nearest_many(keys, words, args.n or None, limit=args.d, ignore_case=args.i,
                                 max_length=args.max_length,
                                 transpositions=args.transpositions, client=client,
                                 shards=args.shards, threads=args.threads)
        except ValueError as error:
            # Named as the options are.
            name, _, rest = str(error).partition(" ")
            parser.error(" ".join([OPTIONS.get(name, name), rest.replace("None or ", "")]))
        out = sys.stdout.buffer
        for key, hits in zip(keys, found):
            for word, distance, _ in hits:
                out.write(("%s\t%s\t%d\n" % (key, word, distance))
                          .encode("utf-8", errors="surrogateescape"))
    return EXIT_OK


if __name__ == "__main__":
    sys.exit(main())
