/** What a row of a people list shows; each feature maps its own records to it. */
export interface PersonRowModel {
  /** Unique within the list; rows report it back when opened. */
  key: string;
  title: string;
  lines: string[];
  avatar?: string | null;
}
