#!/usr/bin/python3
"""Reads a PSKC file with python-pskc (the reference library) and prints its keys as JSON.

    read_pskc.py FILE key|password SECRETFILE
"""
import binascii
import json
import sys

import pskc


def main():
    path, unlock, secret_file = sys.argv[1:4]
    container = pskc.PSKC(path)
    with open(secret_file) as f:
        secret = f.read().strip()
    if unlock == 'key':
        container.encryption.key = binascii.unhexlify(secret)
    else:
        container.encryption.derive_key(secret)
    keys = []
    for key in container.keys:
        keys.append(dict(serial=key.serial, secret=binascii.hexlify(key.secret).decode(),
                         algorithm=key.algorithm, digits=key.response_length, step=key.time_interval,
                         suite=key.algorithm_suite))
    json.dump(keys, sys.stdout)


if __name__ == '__main__':
    main()
