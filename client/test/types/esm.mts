// The ES module entry: named and default imports.
import client, { Helper, type KeyName } from '../../index.mjs';

const key: KeyName = 'a';
const started: Promise<Helper> = client.Helper.start({ platform: 'sim' });
void started.then((h) => h.key({ key }));
