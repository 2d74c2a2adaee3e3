#!/usr/bin/python3
"""Prints every record of a tarvik-config journal as JSON, its secret opened with the journal key: a reader of
the journal's format written apart from the tool, for the command line's tests.

    journal_records.py JOURNAL KEYFILE
"""
import binascii
import json
import sqlite3
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def main():
    path, key_file = sys.argv[1:3]
    with open(key_file) as f:
        key = binascii.unhexlify(''.join(f.read().split()))
    db = sqlite3.connect('file:%s?mode=ro' % path, uri=True)
    records = []
    for row in db.execute('SELECT id, serial, profile, algorithm, digits, step, secret, time, outcome, '
                          'exported, source FROM records ORDER BY id'):
        rid, serial, profile, algorithm, digits, step, sealed, time, outcome, exported, source = row
        aad = ('%s\n%d' % (serial, profile)).encode()
        secret = AESGCM(key).decrypt(sealed[:12], sealed[12:], aad)
        records.append(dict(id=rid, serial=serial, profile=profile, algorithm=algorithm, digits=digits,
                            step=step, secret=binascii.hexlify(secret).decode(), time=time, outcome=outcome,
                            exported=bool(exported), source=source))
    json.dump(records, sys.stdout)


if __name__ == '__main__':
    main()
